// The web engine's own actions, carried out as the windows' policy decides
// (windows/engine_actions.hpp): a right-click shows only the entries the app
// handles, a link is opened through the navigation policy's rule, and no
// download the engine starts reaches the disk. Left to itself WebKit offers
// "Download Linked File" and "Save Image As" on a message's links and
// pictures, which save under the name the sender chose into the download
// folder (or the home folder) without asking, and remove a file of that
// name when the save fails.
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "windows/engine_actions.hpp"
#include "windows/windows_policy.hpp"

namespace qv::shell {

namespace {

using windows::EngineAction;

// The engine's entries by what they do (no decision here).
EngineAction engine_action(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return EngineAction::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return EngineAction::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return EngineAction::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return EngineAction::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return EngineAction::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return EngineAction::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return EngineAction::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return EngineAction::CopyLinkAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return EngineAction::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return EngineAction::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return EngineAction::CopyMediaAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return EngineAction::TextTool;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return EngineAction::Inspect;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return EngineAction::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return EngineAction::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return EngineAction::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return EngineAction::DownloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return EngineAction::DownloadMedia;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return EngineAction::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return EngineAction::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return EngineAction::OpenMediaInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return EngineAction::GoBack;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return EngineAction::GoForward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return EngineAction::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return EngineAction::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return EngineAction::MediaControl;
    default:
      return EngineAction::Unknown;
  }
}

void on_open_link(GSimpleAction*, GVariant*, gpointer uri) {
  if (Shell::instance()) windows::open_external_url(*Shell::instance()->handle(), static_cast<const char*>(uri));
}

// "Open Link" of the app's own: the link goes where a click on it would,
// through the navigation policy's rule (web and telephone links to the
// system, mailto to a new message, any other scheme nowhere).
WebKitContextMenuItem* open_link_item(const char* uri) {
  GSimpleAction* action = g_simple_action_new("open-link", nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_open_link), g_strdup(uri), [](gpointer p, GClosure*) { g_free(p); },
      GConnectFlags(0));
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "_Open Link", nullptr);
  g_object_unref(action);
  return item;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<EngineAction> offered;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    offered.push_back(engine_action(item));
  }
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  webkit_context_menu_remove_all(menu);
  for (const auto& e : windows::context_menu(offered)) {
    if (e.entry == windows::MenuEntry::Keep)
      webkit_context_menu_append(menu, items[e.index]);
    else if (e.entry == windows::MenuEntry::OpenThroughApp && link)
      webkit_context_menu_append(menu, open_link_item(link));
  }
  for (auto* item : items) g_object_unref(item);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Refused before the engine picks a file: a download that has a destination
// and then fails removes the file of that name, the person's own included.
gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  if (windows::engine_download_allowed()) return;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

void attach_context_menu_hooks(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void refuse_engine_downloads(WebKitWebContext* ctx) {
  g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace qv::shell
