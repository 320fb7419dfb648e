// What a page's web engine may do on its own, beside navigations: the
// entries of its context menu, and the downloads it starts. A message from
// a stranger is shown in a page, so whatever the engine offers there acts
// on the sender's behalf: the app keeps what it handles itself (copying,
// editing text, a link's address, opening a link through the navigation
// policy's rule) and nothing that reaches the disk or a window of its own.
// Pure decisions: the shell translates the engine's items into these
// actions and carries the answer out.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::windows {

// The entries a web engine's context menu may hold, by what they do.
enum class EngineAction {
  Separator,
  // Copying and editing: nothing leaves the clipboard or the page's text.
  Copy,
  Cut,
  Paste,
  PasteAsPlainText,
  Delete,
  SelectAll,
  CopyLinkAddress,
  CopyImage,
  CopyImageAddress,
  CopyMediaAddress,
  // The editor's text tools (spelling, input methods, Unicode and emoji
  // entry, the font menu and its styles).
  TextTool,
  // The developer tools' entry (shown only in builds that enable them).
  Inspect,
  // Links: the engine's own opening follows the link in the view or in a
  // window of its own.
  OpenLink,
  OpenLinkInNewWindow,
  // Files: saved under a name the sender chose, over what was there.
  DownloadLink,
  DownloadImage,
  DownloadMedia,
  // Windows and history of the engine's own.
  OpenImageInNewWindow,
  OpenFrameInNewWindow,
  OpenMediaInNewWindow,
  GoBack,
  GoForward,
  Stop,
  Reload,
  // Media playing controls.
  MediaControl,
  // An entry the engine labels itself and the app does not know.
  Unknown,
};

// What becomes of one entry of the engine's menu.
enum class MenuEntry {
  Keep,            // the engine's entry (or separator), as it is
  OpenThroughApp,  // one "Open Link" entry that hands the link to the navigation policy's rule
  Drop,
};

struct ContextMenuEntry {
  std::size_t index = 0;  // of the engine's entry (of the first link opener, for OpenThroughApp)
  MenuEntry entry = MenuEntry::Keep;
  bool operator==(const ContextMenuEntry&) const = default;
};

// The menu a right-click shows, from the entries the engine offered, in
// their order: each kept entry, the engine's link openers replaced by one
// entry of the app's own in the place of the first, and separators only
// between two groups of entries (none first, last or twice in a row). An
// empty answer shows no menu.
std::vector<ContextMenuEntry> context_menu(const std::vector<EngineAction>& offered);

// Whether a download the engine started on its own (a link's `download`
// attribute, a response it cannot show, a context-menu entry) may go on.
// The app writes files only through its own attachment save, so never.
bool engine_download_allowed();

}  // namespace qv::windows
