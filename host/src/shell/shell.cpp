#include "shell/shell.hpp"
#include "base/core/log.hpp"

#include <unistd.h>

#include <cstdio>

#include "menu/menu_events.hpp"
#include "oauth/pkce.hpp"
#include "platform/folders.hpp"
#include "shell/embedded.hpp"
#include "windows/windows.hpp"
#include "windows/zoom.hpp"

#include "app/commands/compose_closed.hpp"

namespace qv::shell {

namespace {

Shell* g_shell = nullptr;

class GtkMainLoop : public MainLoop {
 public:
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
};

// A web view's data folders: one shared, persistent store for every window,
// so local storage survives restarts and all windows see the same values.
std::string data_folder(const char* base) { return std::string(base) + "/" + platform::kAppIdentifier; }

// The page's alert and confirm as native message dialogs.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  // Under WebKitWebDriver the session answers the page's prompts itself.
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  auto kind = webkit_script_dialog_get_dialog_type(dialog);
  if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* d = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                        kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                        kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                        "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(d), g_shell ? g_shell->context().product_name.c_str() : "");
  int r = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, r == GTK_RESPONSE_OK);
  return TRUE;
}

// A close request (title bar, Alt+F4, plugin:window|close) goes to the page
// when it listens for it; the page then destroys the window itself. What
// the host holds of the window decides otherwise (quit.cpp).
gboolean on_delete_event(GtkWidget* w, GdkEvent*, gpointer) {
  if (!g_shell) return FALSE;
  for (const auto& label : g_shell->labels()) {
    Window* win = g_shell->window(label);
    if (!win || win->window != w) continue;
    return g_shell->close_requested(*win) ? TRUE : FALSE;
  }
  return FALSE;
}

void on_window_destroy(GtkWidget* w, gpointer) {
  if (g_shell) g_shell->window_destroyed(w);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  if (!g_shell) return nullptr;
  Window* w = g_shell->window("main");
  return w ? w->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context().product_name.c_str());
  const auto& v = shell->context().version;
  webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor), guint64(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// The paint probes (benchmark only, QUORVANE_STARTUP_PROBE=1): once a page
// has loaded, they wait until it shows its first screen (an element matching
// `selector`) and two animation frames have passed, then print the
// wall-clock time of that paint in milliseconds since the epoch on standard
// error: the main window's as "[startup]", a compose window's as "[compose]".
const char* kPaintProbeScript = R"JS(
return await new Promise(resolve => {
  const ready = () => document.querySelector(selector);
  const paint = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now())));
  if (ready()) return paint();
  new MutationObserver((_, obs) => { if (ready()) { obs.disconnect(); paint(); } })
    .observe(document.documentElement, {childList: true, subtree: true});
});
)JS";

void on_probe_result(GObject* src, GAsyncResult* res, gpointer what) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  const char* name = static_cast<const char*>(what);
  if (v) {
    log::line("[{}] first-paint-epoch-ms={:.0f}", name, jsc_value_to_double(v));
    g_object_unref(v);
  } else {
    log::line("[{}] probe failed: {}", name, err ? err->message : "?");
    g_clear_error(&err);
  }
}

void probe_paint(WebKitWebView* view, const char* selector, const char* what) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "selector", "s", selector);
  webkit_web_view_call_async_javascript_function(view, kPaintProbeScript, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, on_probe_result, const_cast<char*>(what));
}

// The second half of the probe: once the first message rows are painted
// (the interface's "qv-rows-painted:" user-timing mark), the page's clock
// origin and all its user-timing marks, as one JSON line, so the benchmark
// can trace where start-up went. Without rows it never answers.
const char* kRowsProbeScript = R"JS(
return await new Promise(resolve => {
  const answer = () => JSON.stringify({origin: performance.timeOrigin,
    marks: performance.getEntriesByType('mark').map(m => [m.name, m.startTime])});
  const painted = () => performance.getEntriesByType('mark').some(m => m.name.startsWith('qv-rows-painted:'));
  if (painted()) return resolve(answer());
  new PerformanceObserver((_, obs) => { if (painted()) { obs.disconnect(); resolve(answer()); } })
    .observe({entryTypes: ['mark']});
});
)JS";

void on_rows_probe_result(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (v) {
    char* text = jsc_value_to_string(v);
    log::line("[startup] page-marks={}", text ? text : "");
    g_free(text);
    g_object_unref(v);
  } else {
    g_clear_error(&err);
  }
}

void on_probe_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_probe_load), nullptr);
  probe_paint(view, R"([data-testid="version"], [role="alert"])", "startup");
  webkit_web_view_call_async_javascript_function(view, kRowsProbeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_rows_probe_result, nullptr);
}

void on_compose_probe_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_compose_probe_load), nullptr);
  probe_paint(view, ".compose-body", "compose");
}

}  // namespace

// ---- ShellHandle --------------------------------------------------------

ShellHandle::ShellHandle(Shell& shell, std::shared_ptr<const ApplicationContext> ctx)
    : shell_(shell),
      ctx_(std::move(ctx)),
      runtime_(std::make_unique<Runtime>()),
      main_(std::make_unique<GtkMainLoop>()) {}

// Only the host of the first endpoint, and only when a key is there too:
// without both the updater refuses every check.
std::string ShellHandle::update_server() const {
  const auto& u = ctx_->updater;
  if (u.endpoints.empty() || u.pubkey.empty()) return {};
  std::string_view url = u.endpoints.front();
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));  // an IPv6 literal
  return std::string(url.substr(0, url.find(':')));
}

Expected<std::filesystem::path, std::string> ShellHandle::config_dir() const { return platform::config_dir(); }
Expected<std::filesystem::path, std::string> ShellHandle::cache_dir() const { return platform::cache_dir(); }

void ShellHandle::emit(std::string_view event, const json::Value& payload) {
  post_to_main([this, e = std::string(event), p = payload] { shell_.deliver_event("", e, p); });
}

// Delivered and kept in one step on the main thread, where listen calls
// are answered: a page that starts listening is given the kept word of
// every event delivered before, and hears every later one.
void ShellHandle::emit_kept(std::string_view event, std::string_view key, const json::Value& payload,
                            json::Value kept) {
  post_to_main([this, e = std::string(event), k = std::string(key), p = payload, kept = std::move(kept)]() mutable {
    shell_.deliver_event("", e, p);
    shell_.keep_event(e, k, std::move(kept));
  });
}

void ShellHandle::forget_kept(std::string_view event, std::string_view key) {
  post_to_main([this, e = std::string(event), k = std::string(key)] { shell_.forget_kept_event(e, k); });
}

void ShellHandle::emit_to(std::string_view label, std::string_view event, const json::Value& payload) {
  post_to_main([this, l = std::string(label), e = std::string(event), p = payload] {
    if (!l.empty()) shell_.deliver_event(l, e, p);
  });
}

// ---- Shell --------------------------------------------------------------

Shell* Shell::instance() { return g_shell; }

Shell::Shell(std::shared_ptr<const ApplicationContext> ctx, Options opts)
    : ctx_(std::move(ctx)), opts_(std::move(opts)) {
  g_shell = this;
  handle_ = std::make_shared<ShellHandle>(*this, ctx_);
  handle_->states().manage<windows::WindowSystem>(make_window_system(*this));
  create_web_context();
}

Shell::~Shell() { g_shell = nullptr; }

void Shell::create_web_context() {
  std::string data = data_folder(g_get_user_data_dir());
  std::string cache = data_folder(g_get_user_cache_dir()) + "/webkit";
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                  "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  register_page_scheme(web_context_, this);
  refuse_engine_downloads(web_context_);
  attach_bridge_extension(web_context_, ctx_->dev_url);

  if (opts_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

bool Shell::is_own_origin(const char* uri) const {
  if (!uri) return false;
  std::string u = uri;
  std::string own = std::string(kOrigin) + "/";
  if (u.rfind(own, 0) == 0 || u == kOrigin) return true;
#ifdef QUORVANE_DEVELOPMENT
  if (!ctx_->dev_url.empty() && u.rfind(ctx_->dev_url, 0) == 0) return true;
#endif
  return false;
}

std::string Shell::page_url(const std::string& relative) const {
#ifdef QUORVANE_DEVELOPMENT
  if (!ctx_->dev_url.empty() && g_getenv("QUORVANE_DEV_SERVER")) return ctx_->dev_url + relative;
#endif
  return std::string(kOrigin) + "/" + relative;
}

Window* Shell::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Shell::labels() const {
  std::vector<std::string> out;
  for (const auto& [l, _] : windows_) out.push_back(l);
  return out;
}

// Whether the machine has a GPU the web engine can draw with: a DRM render
// node this process may open. Without one (a virtual display such as Xvfb, a
// virtual machine without 3D) WebKit's compositing runs through a software
// GL on the CPU, which costs each web process about 100 MiB more than
// painting without compositing, and looks the same. Looked up once: start-up
// asks before any view exists, and every view after it.
bool gpu_render_node_available() {
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool any = false;
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) {
        std::string path = std::string("/dev/dri/") + name;
        if (access(path.c_str(), R_OK | W_OK) == 0) {
          any = true;
          break;
        }
      }
    }
    g_dir_close(dir);
    return any;
  }();
  return found;
}

WebKitWebView* Shell::make_view(Window& win) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  attach_bridge(ucm, win);
  attach_desktop_font(ucm);

  // A compose window's page runs in the main window's web process: a
  // process of its own costs some 40 MiB of private memory and paints its
  // first screen no sooner. The pages of one process must draw the same way,
  // so the new view takes the main view's settings object (its hardware
  // acceleration policy above all) from the start; a view given other
  // settings after it was made crashes the shared process.
  WebKitWebView* related = nullptr;
  if (windows::is_compose_label(win.label)) {
    if (Window* main = window("main"); main && main->view) related = main->view;
  }
  auto* view =
      related
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                         webkit_web_view_get_settings(related), "user-content-manager", ucm, nullptr))
          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm,
                                         "is-controlled-by-automation", opts_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  attach_bridge_view(view, win);
  attach_page_recovery(view, win);
  WebKitSettings* st = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(st, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(st, FALSE);
  webkit_settings_set_enable_developer_extras(st,
#ifdef QUORVANE_DEVELOPMENT
                                              TRUE
#else
                                              FALSE
#endif
  );
  if (!gpu_render_node_available())
    webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  attach_navigation_hooks(view, win);
  attach_drop_tracking(view, win);
  attach_context_menu_hooks(view);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  return view;
}

Expected<void, std::string> Shell::build_window(const WindowConfig& e) {
  if (windows_.count(e.label)) return unexpected("a window labelled `" + e.label + "` already exists");
  auto win = std::make_unique<Window>();
  win->label = e.label;
  win->token = oauth::random_token();
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!w) return unexpected(std::string("the window could not be created"));
  win->window = w;
  win->inner_w = e.width;
  win->inner_h = e.height;
  win->min_w = e.min_width;
  win->min_h = e.min_height;
  gtk_window_set_title(GTK_WINDOW(w), e.title.c_str());
  if (e.min_width || e.min_height || e.max_width || e.max_height) {
    GdkGeometry g{};
    int hints = 0;
    if (e.min_width || e.min_height) {
      g.min_width = int(e.min_width.value_or(0));
      g.min_height = int(e.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (e.max_width || e.max_height) {
      g.max_width = int(e.max_width.value_or(G_MAXSHORT));
      g.max_height = int(e.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(w), nullptr, &g, GdkWindowHints(hints));
  }
  gtk_window_set_resizable(GTK_WINDOW(w), e.resizable);
  gtk_window_set_decorated(GTK_WINDOW(w), e.decorations);
  gtk_window_set_deletable(GTK_WINDOW(w), e.closable);
  if (e.center)
    gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  else if (e.x && e.y)
    gtk_window_move(GTK_WINDOW(w), int(*e.x), int(*e.y));
  gtk_window_set_accept_focus(GTK_WINDOW(w), e.focus);

  win->view = make_view(*win);
  if (e.drag_drop_enabled) attach_file_drop_hooks(win->view);
  const bool main_window = e.label == "main";
  if (main_window) startup_mark("view");
  win->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(win->box), GTK_WIDGET(win->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w), win->box);
  gtk_window_set_default_size(GTK_WINDOW(w), int(e.width), int(e.height));
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  Window* raw = win.get();
  windows_.emplace(e.label, std::move(win));
  any_window_ = true;
  // A compose window opened while a quit waits joins it.
  if (quit_.active() && windows::is_compose_label(e.label)) quit_.join(e.label);
  if (menu_ready_) attach_menu_bar(*raw);

  if (main_window && g_getenv("QUORVANE_STARTUP_PROBE"))
    g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_probe_load), nullptr);
  if (windows::is_compose_label(e.label) && g_getenv("QUORVANE_STARTUP_PROBE")) {
    log::line("[compose] open-epoch-ms={}", g_get_real_time() / 1000);
    g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_compose_probe_load), nullptr);
  }
  raw->page = page_url(e.url);
  webkit_web_view_load_uri(raw->view, raw->page.c_str());
  if (main_window) startup_mark("load");
  if (e.maximized) gtk_window_maximize(GTK_WINDOW(w));
  if (e.fullscreen) gtk_window_fullscreen(GTK_WINDOW(w));
  if (e.visible) {
    gtk_widget_show_all(w);
    if (e.focus) gtk_window_present(GTK_WINDOW(w));
  }
  if (main_window) startup_mark("shown");
  return {};
}

// The menu state (MenuHandles, Zoom) and then the widgets of every window.
Expected<void, std::string> Shell::build_menu() {
  auto r = menu::build_menu(*handle_);
  if (!r) return unexpected(r.error().display());
  auto handles = handle_->state<menu::MenuHandles>();
  if (handles && handles->model) {
    handles->model->add_listener([](const std::string& key, menu::ItemState st) {
      post_to_main([key, st] {
        if (g_shell) g_shell->apply_menu_state(key, st);
      });
    });
  }
  menu_ready_ = true;
  for (auto& [_, w] : windows_) attach_menu_bar(*w);
  return {};
}

void Shell::restore_zoom() { menu::restore_zoom(*handle_); }

void Shell::window_destroyed(GtkWidget* w) {
  std::string label;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second->window == w) {
      label = it->first;
      quit_window_departs(*it->second);
      windows_.erase(it);
      break;
    }
  }
  // The window-event listener, once the label is free again.
  if (!label.empty()) windows::notify_compose_closed(*handle_, label);
  if (!label.empty()) commands::compose_window_closed(*handle_, label);
  if (!label.empty()) quit_window_gone(label);
  // The process ends with its last window, through the quit like every end.
  if (windows_.empty() && any_window_) request_quit();
}

}  // namespace qv::shell
