/*
 * Decides which entries of a web engine's context menu survive, and refuses every download the
 * engine starts on its own. `entry_for` sorts each action into keep, open through the app, or
 * drop. `context_menu` walks the offered list once: it keeps only the first link opener and holds
 * each separator back until a kept entry follows it.
 */
#include "windows/engine_actions.hpp"

#include <optional>

namespace qv::windows {

namespace {

MenuEntry entry_for(EngineAction a) {
  switch (a) {
    case EngineAction::Copy:
    case EngineAction::Cut:
    case EngineAction::Paste:
    case EngineAction::PasteAsPlainText:
    case EngineAction::Delete:
    case EngineAction::SelectAll:
    case EngineAction::CopyLinkAddress:
    case EngineAction::CopyImage:
    case EngineAction::CopyImageAddress:
    case EngineAction::CopyMediaAddress:
    case EngineAction::TextTool:
    case EngineAction::Inspect:
      return MenuEntry::Keep;
    case EngineAction::OpenLink:
    case EngineAction::OpenLinkInNewWindow:
      return MenuEntry::OpenThroughApp;
    case EngineAction::Separator:
    case EngineAction::DownloadLink:
    case EngineAction::DownloadImage:
    case EngineAction::DownloadMedia:
    case EngineAction::OpenImageInNewWindow:
    case EngineAction::OpenFrameInNewWindow:
    case EngineAction::OpenMediaInNewWindow:
    case EngineAction::GoBack:
    case EngineAction::GoForward:
    case EngineAction::Stop:
    case EngineAction::Reload:
    case EngineAction::MediaControl:
    case EngineAction::Unknown:
      break;
  }
  // Every case that breaks ends here, as does any value the switch does not list.
  return MenuEntry::Drop;
}

}  // namespace

std::vector<ContextMenuEntry> context_menu(const std::vector<EngineAction>& offered) {
  std::vector<ContextMenuEntry> out;
  // Set by the first link opener kept; every later opener is then skipped.
  bool opener = false;
  // A separator is kept only once an entry follows it, and only after one:
  // the last one seen since the previous kept entry.
  std::optional<std::size_t> gap;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == EngineAction::Separator) {
      // Example: [Copy, Separator, Separator, Reload, Paste] drops Reload and leaves gap at 2, so
      // Paste adds {2, Keep} and then {4, Keep}.
      if (!out.empty()) gap = i;
      continue;
    }
    MenuEntry e = entry_for(offered[i]);
    if (e == MenuEntry::Drop || (e == MenuEntry::OpenThroughApp && opener)) continue;
    opener = opener || e == MenuEntry::OpenThroughApp;
    if (gap) out.push_back({*gap, MenuEntry::Keep});
    // A separator at the end leaves gap set when the loop finishes and is never added.
    gap.reset();
    out.push_back({i, e});
  }
  return out;
}

bool engine_download_allowed() { return false; }

}  // namespace qv::windows
