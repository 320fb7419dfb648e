#include "shell/shell.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "app/dispatcher.hpp"
#include "app/windows.hpp"
#include "app/windows_policy.hpp"
#include "menu/menu_events.hpp"
#include "menu/zoom.hpp"
#include "platform/folders.hpp"
#include "shell/embedded.hpp"

namespace qv::shell {

namespace {

class GtkMainLoop : public MainLoop {
 public:
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
};

std::string random_token() {
  unsigned char b[24];
  if (RAND_bytes(b, sizeof b) != 1) std::abort();
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// A web view's data folders: one shared, persistent store for every window,
// so local storage survives restarts and all windows see the same values.
std::string data_folder(const char* base) { return std::string(base) + "/" + platform::kAppIdentifier; }

Shell* g_shell = nullptr;

// ---- signal handlers -----------------------------------------------------

void on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!g_shell) return;
  // Keep the reply and the JS context until the answer arrives; both are
  // touched only on the main thread.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  auto settle = [reply, js](bool ok, json::Value v) {
    json::Value answer = json::Value::object();
    answer["ok"] = ok;
    answer[ok ? "value" : "error"] = std::move(v);
    std::string text = json::to_compact(answer);
    JSCValue* s = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, s);
    g_object_unref(s);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  if (!jsc_value_is_string(value)) {
    settle(false, json::Value("invalid bridge message"));
    return;
  }
  char* text = jsc_value_to_string(value);
  std::string msg(text ? text : "");
  g_free(text);
  g_shell->on_bridge_message(*win, msg, std::move(settle));
}

// True for the development server, which only development builds load.
bool local_http(const std::string& u) {
  auto parts = windows::split_url(u);
  return parts.valid && (parts.scheme == "http" || parts.scheme == "https");
}

// Every web view's navigation hook: the windows' policy decides, and hands
// refused URLs to the system or to the interface. On top of it, release
// builds keep their windows off local http servers (those go to the
// browser), and a dropped file never navigates a window (file: is refused
// by the policy).
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  if (!g_shell) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto& app = *g_shell->handle();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    windows::deny_new_window(app, u);
    return TRUE;
  }
  bool allow = windows::navigation_allowed(app, u);
  if (allow && local_http(u) && !g_shell->is_own_origin(uri)) {
    allow = false;
    windows::open_external_url(app, u);
  }
  if (allow) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A page never opens a window of its own.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (g_shell) windows::deny_new_window(*g_shell->handle(), uri ? uri : "");
  return nullptr;
}

// The page's alert and confirm as native message dialogs.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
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

void on_window_destroy(GtkWidget* w, gpointer) {
  if (g_shell) g_shell->window_destroyed(w);
}

// The built-in page: the embedded interface files with their media type and
// the content-security policy.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!shell->is_own_origin(uri)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the application's origin");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedFile* f = shell->context().file(path);
  if (!f) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(f->bytes.data(), gssize(f->bytes.size()), nullptr);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, gint64(f->bytes.size()));
  std::string mime(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", shell->context().csp_header().c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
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

// The start-up probe (benchmark only, QUORVANE_STARTUP_PROBE=1): once the
// main page has loaded, waits until the interface shows its first screen and
// two animation frames have passed, then prints the wall-clock time of that
// paint in milliseconds since the epoch on standard error.
const char* kProbeScript = R"JS(
return await new Promise(resolve => {
  const ready = () => document.querySelector('[data-testid="version"], [role="alert"]');
  const paint = () => requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now())));
  if (ready()) return paint();
  new MutationObserver((_, obs) => { if (ready()) { obs.disconnect(); paint(); } })
    .observe(document.documentElement, {childList: true, subtree: true});
});
)JS";

void on_probe_result(GObject* src, GAsyncResult* res, gpointer) {
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  if (v) {
    std::fprintf(stderr, "[startup] first-paint-epoch-ms=%.0f\n", jsc_value_to_double(v));
    g_object_unref(v);
  } else {
    std::fprintf(stderr, "[startup] probe failed: %s\n", err ? err->message : "?");
    g_clear_error(&err);
  }
}

void on_probe_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_probe_load), nullptr);
  webkit_web_view_call_async_javascript_function(view, kProbeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_probe_result, nullptr);
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always a source on the default context, never inline: a caller on the
  // main thread expects to finish first, and g_main_context_invoke_full
  // would run the function on the calling thread whenever that thread can
  // acquire the context (before the loop runs, for instance).
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      src,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(src, g_main_context_default());
  g_source_unref(src);
}

// ---- ShellHandle --------------------------------------------------------

ShellHandle::ShellHandle(Shell& shell, std::shared_ptr<const ApplicationContext> ctx)
    : shell_(shell), ctx_(std::move(ctx)), runtime_(std::make_unique<Runtime>()),
      main_(std::make_unique<GtkMainLoop>()) {}

void ShellHandle::emit(std::string_view event, const json::Value& payload) {
  post_to_main([this, e = std::string(event), p = payload] { shell_.deliver_event("", e, p); });
}

void ShellHandle::emit_to(std::string_view label, std::string_view event, const json::Value& payload) {
  post_to_main([this, l = std::string(label), e = std::string(event), p = payload] {
    if (!l.empty()) shell_.deliver_event(l, e, p);
  });
}

// ---- Shell --------------------------------------------------------------

Shell::Shell(std::shared_ptr<const ApplicationContext> ctx, Options opts) : ctx_(std::move(ctx)), opts_(std::move(opts)) {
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
  webkit_web_context_register_uri_scheme(web_context_, kScheme, on_scheme_request, this, nullptr);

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

WebKitWebView* Shell::make_view(Window& win) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvane", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::quorvane", G_CALLBACK(on_script_message), &win);

  json::Value token(win.token), label(win.label);
  std::string bridge = replace_all(std::string(embedded::bridge_script()), "@TOKEN@", json::to_compact(token));
  bridge = replace_all(bridge, "@LABEL@", json::to_compact(label));
  for (const std::string& src : {bridge, std::string(embedded::plugin_scripts())}) {
    WebKitUserScript* s = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", ucm, "is-controlled-by-automation",
                                            opts_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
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
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  return view;
}

Expected<void, std::string> Shell::build_window(const WindowConfig& e) {
  WindowBuild b;
  b.label = e.label;
  b.url = e.url;
  b.title = e.title;
  b.width = e.width;
  b.height = e.height;
  b.min_width = e.min_width;
  b.min_height = e.min_height;
  b.max_width = e.max_width;
  b.max_height = e.max_height;
  b.x = e.x;
  b.y = e.y;
  b.center = e.center;
  b.resizable = e.resizable;
  b.decorations = e.decorations;
  b.closable = e.closable;
  b.visible = e.visible;
  b.focus = e.focus;
  b.maximized = e.maximized;
  b.fullscreen = e.fullscreen;
  return create_window(b);
}

Expected<void, std::string> Shell::create_window(const WindowBuild& e) {
  if (windows_.count(e.label)) return unexpected("a window labelled `" + e.label + "` already exists");
  auto win = std::make_unique<Window>();
  win->label = e.label;
  win->token = random_token();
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
  if (e.center) gtk_window_set_position(GTK_WINDOW(w), GTK_WIN_POS_CENTER);
  else if (e.x && e.y) gtk_window_move(GTK_WINDOW(w), int(*e.x), int(*e.y));
  gtk_window_set_accept_focus(GTK_WINDOW(w), e.focus);

  win->view = make_view(*win);
  win->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(win->box), GTK_WIDGET(win->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w), win->box);
  gtk_window_set_default_size(GTK_WINDOW(w), int(e.width), int(e.height));
  g_signal_connect(w, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  Window* raw = win.get();
  windows_.emplace(e.label, std::move(win));
  any_window_ = true;
  if (menu_ready_) attach_menu_bar(*raw);

  if (e.label == "main" && g_getenv("QUORVANE_STARTUP_PROBE"))
    g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_probe_load), nullptr);
  webkit_web_view_load_uri(raw->view, page_url(e.url).c_str());
  if (e.maximized) gtk_window_maximize(GTK_WINDOW(w));
  if (e.fullscreen) gtk_window_fullscreen(GTK_WINDOW(w));
  if (e.visible) {
    gtk_widget_show_all(w);
    if (e.focus) gtk_window_present(GTK_WINDOW(w));
  }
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
      windows_.erase(it);
      break;
    }
  }
  // The window-event listener, once the label is free again.
  if (!label.empty()) windows::notify_compose_closed(*handle_, label);
  // The process ends with its last window.
  if (windows_.empty() && any_window_) gtk_main_quit();
}

void Shell::deliver_event(const std::string& label, const std::string& event, const json::Value& payload) {
  std::string script = "window.__QUORVANE__&&window.__QUORVANE__.deliver(" + json::to_compact(json::Value(event)) +
                       "," + json::to_compact(payload) + "," +
                       (label.empty() ? std::string("null") : json::to_compact(json::Value(label))) + ")";
  for (auto& [l, w] : windows_) {
    if (!label.empty() && l != label) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

namespace {
// Settles a call exactly once on the main thread, whichever thread answers;
// a call dropped unanswered is rejected rather than left pending forever.
struct MainThreadReply {
  std::function<void(bool, json::Value)> fn;
  std::atomic<bool> done{false};
  void settle(bool ok, json::Value v) {
    if (done.exchange(true)) return;
    post_to_main([fn = std::move(fn), ok, v = std::move(v)]() mutable { fn(ok, std::move(v)); });
  }
  ~MainThreadReply() {
    if (!done.load()) settle(false, json::Value("the command ended without an answer"));
  }
};
}  // namespace

void Shell::on_bridge_message(Window& win, const std::string& text, std::function<void(bool, json::Value)> reply) {
  auto pending = std::make_shared<MainThreadReply>();
  pending->fn = std::move(reply);
  auto answer = [pending](bool ok, json::Value v) { pending->settle(ok, std::move(v)); };

  // Only the top frame of the built-in page holds the token; and the view
  // must still show our own origin.
  auto msg = json::parse(text);
  if (!msg || !msg->is_object() || !(*msg).contains("token") || !(*msg)["token"].is_string() ||
      (*msg)["token"].get<std::string>() != win.token || !is_own_origin(webkit_web_view_get_uri(win.view))) {
    answer(false, json::Value("the host bridge answers only the application's own page"));
    return;
  }
  auto cmd_it = msg->find("cmd");
  if (cmd_it == msg->end() || !cmd_it->is_string()) {
    answer(false, json::Value("invalid bridge message"));
    return;
  }
  std::string name = cmd_it->get<std::string>();
  json::Value payload = msg->contains("payload") ? (*msg)["payload"] : json::Value::object();

  // An exception must not unwind through GTK's signal emission: the call
  // fails with its text instead.
  try {
    if (name.rfind("plugin:", 0) == 0) {
      PluginCall call{name, std::move(payload), win.label, answer};
      run_plugin(std::move(call));
      return;
    }
    CommandRequest req;
    req.name = name;
    req.payload = std::move(payload);
    req.app = handle_;
    req.window = win.label;
    req.reply = Reply(answer);
    if (!invoke_handler(std::move(req))) answer(false, json::Value(command_not_found_text(name)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[shell] %s failed: %s\n", name.c_str(), e.what());
    answer(false, json::Value(std::string(e.what())));
  } catch (...) {
    answer(false, json::Value(name + " failed"));
  }
}

}  // namespace qv::shell
