// Files dropped on a window are the shell's (the window setting
// "dragDropEnabled", on by default), never the page's: the engine would
// put a dropped file into an editable page as a "file:" link naming a path
// of this machine, which a message then carries. Nothing in the app takes a
// file by a drop, so the shell refuses the drop. A drag of a web page's
// links, text or HTML stays the page's.
#include "shell/shell.hpp"

namespace qv::shell {

namespace {

constexpr const char* kFileDrag = "quorvane-file-drag";

// The engine asks for the drag's data as the pointer first moves over the
// view, long before a drop; a "text/uri-list" with a local file in it marks
// the drag as a file drag from then on.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  for (gchar** u = uris; *u; ++u) {
    gchar* scheme = g_uri_parse_scheme(*u);
    const bool file = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    if (file) {
      g_object_set_data(G_OBJECT(context), kFileDrag, GINT_TO_POINTER(1));
      break;
    }
  }
  g_strfreev(uris);
}

bool is_file_drag(GdkDragContext* context) { return g_object_get_data(G_OBJECT(context), kFileDrag) != nullptr; }

// Handlers connected here run before the view's own: answering TRUE ends
// the signal there, and the page sees neither the move nor the drop.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_file_drag(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

void attach_file_drop_hooks(WebKitWebView* view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace qv::shell
