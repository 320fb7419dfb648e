/*
 * Copies a MenuState onto the menu items' check marks and enabled flags; update_menu_state does
 * this only once the app holds MenuHandles, and otherwise succeeds without changing anything.
 */
#include "menu/menu_state.hpp"

namespace qv::menu {

void apply_menu_state(const MenuHandles& h, const MenuState& state) {
  h.sidebar_item.set_checked(state.sidebar);
  h.unread_only_item.set_checked(state.unread_only);
  h.threading_item.set_checked(state.threading);
  h.light_reader_item.set_checked(state.light_reader);
  h.light_reader_item.set_enabled(state.light_reader_available);
  // Exact, case-sensitive: an unknown theme leaves all three unchecked.
  for (const auto& [name, item] : h.theme_items) item.set_checked(name == state.theme);
  set_selection_enabled(h, state.selection);
}

Result<void> update_menu_state(const std::shared_ptr<AppHandle>& app, const MenuState& state) {
  // Without registered handles the state is not stored, so nothing is reapplied later.
  if (auto h = app->state<MenuHandles>()) apply_menu_state(*h, state);
  return {};
}

}  // namespace qv::menu
