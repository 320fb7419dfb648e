// What is dropped on a window is decided by the app, not left to the
// engine's defaults.
//
// Files are the shell's (the window setting "dragDropEnabled", on by
// default), never the page's: the engine would put a dropped file into an
// editable page as a "file:" link naming a path of this machine, which a
// message then carries. Nothing in the app takes a file by a drop, so the
// shell refuses a drag that names a local file under any of its types
// ("text/uri-list", "_NETSCAPE_URL", "text/x-moz-url", text). A drag of a
// web page's links, text or HTML stays the page's, whose drop handler takes
// it into an editor as a paste or does nothing.
//
// And every drop is followed until the page has handled it: a drop the page
// leaves to the engine outside an editor (on a message's frame, where no
// script of the app runs) makes WebKit load the dropped address into the
// window's main frame, which the navigation hook must know to refuse
// (navigation.cpp).
#include "shell/shell.hpp"
#include "windows/dropped_data.hpp"
#include "windows/windows_url.hpp"

namespace qv::shell {

namespace {

constexpr const char* kFileDrag = "quorvane-file-drag";
constexpr const char* kOfferedUrls = "quorvane-offered-urls";

std::string_view selection_bytes(GtkSelectionData* data) {
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  if (!bytes || length <= 0) return {};
  return {reinterpret_cast<const char*>(bytes), std::size_t(length)};
}

std::string target_name(GtkSelectionData* data) {
  gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// The engine asks for the drag's data as the pointer first moves over the
// view, long before a drop, and waits for all of it before the page hears
// of the drag; data that names a local file marks the drag as a file drag
// from then on. Handlers connected here run before the view's own.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer) {
  const std::string target = target_name(data);
  const std::string_view bytes = selection_bytes(data);
  if (windows::names_local_file(target, bytes)) g_object_set_data(G_OBJECT(context), kFileDrag, GINT_TO_POINTER(1));
  auto urls = windows::offered_urls(target, bytes);
  if (urls.empty()) return;
  auto* kept = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(context), kOfferedUrls));
  if (!kept) {
    kept = new std::vector<std::string>;
    g_object_set_data_full(G_OBJECT(context), kOfferedUrls, kept,
                           [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
  }
  for (auto& u : urls)
    if (kept->size() < 32) kept->push_back(std::move(u));
}

bool is_file_drag(GdkDragContext* context) { return g_object_get_data(G_OBJECT(context), kFileDrag) != nullptr; }

// Answering TRUE ends the signal here, and the page sees neither the move
// nor the drop.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean on_file_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// The page has handled the drop once it answers a script sent after it: the
// engine hands the page the drop before this script, and the page asks for
// the drop's navigation while it handles it, so that request reaches the
// host before this answer (both travel in order on the web process's one
// connection).
void on_drop_handled(GObject* view, GAsyncResult* result, gpointer data) {
  if (GError* error = nullptr;
      JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(v);
  } else {
    g_clear_error(&error);
  }
  auto* label = static_cast<std::string*>(data);
  if (Shell* shell = Shell::instance())
    if (Window* win = shell->window(*label); win && win->drops_in_flight && --win->drops_in_flight == 0)
      win->dropped_urls.clear();
  delete label;
}

// Connected before the guard above: it notes every drop the engine gets.
gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto& win = *static_cast<Window*>(data);
  if (is_file_drag(context)) return FALSE;
  if (auto* urls = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(context), kOfferedUrls)))
    win.dropped_urls.insert(win.dropped_urls.end(), urls->begin(), urls->end());
  ++win.drops_in_flight;
  // After the view's own handler has sent the page the drop.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer p) -> gboolean {
        auto* label = static_cast<std::string*>(p);
        Shell* shell = Shell::instance();
        Window* win = shell ? shell->window(*label) : nullptr;
        if (!win) {
          delete label;
          return G_SOURCE_REMOVE;
        }
        webkit_web_view_evaluate_javascript(win->view, "0", -1, nullptr, nullptr, nullptr, on_drop_handled, label);
        return G_SOURCE_REMOVE;
      },
      new std::string(win.label), nullptr);
  return FALSE;
}

}  // namespace

void attach_file_drop_hooks(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_file_drop), nullptr);
}

void attach_drop_tracking(WebKitWebView* view, Window& win) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &win);
}

// WebKit writes the address it loads in its own form ("https://a.example"
// becomes "https://a.example/"), so while a drop is in flight every
// navigation is taken for the drop's, but the message frame's "about:srcdoc"
// (which the app's own script may load meanwhile): that one only when the
// drag offered an "about:" address itself.
bool dropped_here(const Window& win, const char* uri) {
  if (!uri || win.drops_in_flight == 0) return false;
  if (windows::split_url(uri).scheme != "about") return true;
  for (const auto& u : win.dropped_urls)
    if (windows::split_url(u).scheme == "about") return true;
  return false;
}

}  // namespace qv::shell
