// What the main window reports for the menu, and the command that turns it
// into check marks and enabled states.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "menu/menu_model.hpp"

namespace qv::menu {

struct MenuState {
  bool sidebar = true;
  bool unread_only = false;
  bool threading = false;
  std::string theme;
  bool light_reader = false;
  bool light_reader_available = false;
  uint32_t selection = 0;
};

// Sets every mark and enabled state from `state`; a failure of one change
// never stops the others.
void apply_menu_state(const MenuHandles& handles, const MenuState& state);

// The command body: nothing happens before MenuHandles is registered.
Result<void> update_menu_state(const std::shared_ptr<AppHandle>& app, const MenuState& state);

}  // namespace qv::menu
