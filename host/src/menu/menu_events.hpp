// Building the menu's state at start-up and routing a chosen item: zoom
// items stay in the host, the two editing items go to a focused compose or
// settings window, everything else to the main window as `menu`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "menu/menu_model.hpp"

namespace qv::menu {

// Registers MenuHandles (selection-bound items disabled) and then Zoom from
// zoom.json. Fails only when the configuration folder cannot be resolved,
// with the resolver's text. The shell builds its widgets after this.
Result<void> build_menu(AppHandle& app);

struct MenuRoute {
  enum class Kind { Zoom, ComposeMenu, MainMenu };
  Kind kind = Kind::MainMenu;
  int32_t zoom_delta = 0;  // Kind::Zoom
  std::string target;      // Kind::ComposeMenu: the focused window's label
  bool operator==(const MenuRoute&) const = default;
};

// Only "select-all" and "paste-match-style" go to an editor window.
bool is_editor_item(std::string_view id);
// A window that receives `compose-menu`: a compose window or "settings".
bool is_editor_window(std::string_view label);

// Whether a window binds an item's accelerator. A key acts in the window
// that has the focus: the main window binds them all, a compose or settings
// window only those of items that act in that window (the predefined edit
// items and Quit, which have no id, the two editing items, the zoom). Every
// other item works on the main window: its key goes to the focused web view
// and its input method instead (Ctrl+Shift+U there starts a Unicode
// character), and only a choice made with the mouse reaches the main window.
bool binds_accelerator(std::string_view window_label, std::string_view id);

// Whether a key pressed in a window reaches its page before the window's
// accelerators, given whether a text field (an editable element) of the
// page has the focus. GTK fires a bound accelerator first, before the web
// view and its input method see the key; the main window binds them all,
// so its text fields lost keys they edit with to message commands
// (Ctrl+Shift+U there starts a Unicode character, Ctrl+Shift+A is the
// field's "select none"). While one has the focus the page comes first,
// and an accelerator acts only on a key the page left. Elsewhere GTK's
// order holds: the web view's own bindings would take some accelerators
// from the list (Ctrl+Shift+A again). A compose or settings window binds
// only what acts in it.
bool page_keys_first(std::string_view window_label, bool text_focus);

// Whether a predefined edit item (Undo, Redo, Cut, Copy, Paste) acts on the
// focused page, given whether something is selected where the keys are and
// whether that selection can be removed: Copy needs a selection, Cut one it
// can remove. Without it the engine's command still takes the clipboard and
// leaves nothing in it but its own private type, so what the person copied
// elsewhere would be lost: the clipboard stays as it was.
bool edit_item_acts(Predefined item, bool selected, bool editable);

// Where a chosen item goes, given the label of the editor window (compose
// or settings) that has keyboard focus, if any. Ids compare byte for byte.
MenuRoute route_menu_event(std::string_view id, std::optional<std::string_view> focused_editor);

// How an item was chosen: from the menu (a click, or keys that walked the
// open menu) or by its accelerator. The main window's page takes the two
// apart: a message command's accelerator is a message key, and acts only
// while the keys are in the list or the reader; a choice from the menu acts
// wherever they are.
enum class Chosen { FromMenu, ByAccelerator };

// The menu-event listener: the shell calls it on the main thread with the
// chosen item's id. Asks the WindowSystem which editor window has focus,
// then steps the zoom, emits `compose-menu`, or shows "main" and emits
// `menu` (`menu-key` for an accelerator).
void handle_menu_event(AppHandle& app, std::string_view id, Chosen how = Chosen::FromMenu);

}  // namespace qv::menu
