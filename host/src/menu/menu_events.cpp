/*
 * Registers the menu's state at start-up and decides where each chosen menu item goes.
 * handle_menu_event finds the focused editor window, asks route_menu_event for a route, then steps
 * the zoom, emits to that editor, or raises the main window and emits there. The binding and edit
 * helpers tell the shell which keys each window takes and when an edit item may act.
 */
#include "menu/menu_events.hpp"

#include "menu/menu_model.hpp"
#include "windows/windows.hpp"
#include "windows/zoom.hpp"

namespace qv::menu {

Result<void> build_menu(AppHandle& app) {
  auto handles = make_menu_handles();
  // Starts from zero selected messages, so the selection-bound items begin disabled.
  set_selection_enabled(*handles, 0);
  app.states().manage<MenuHandles>(handles);
  // When this fails, MenuHandles is already registered but Zoom is not.
  QV_TRY(auto zoom, load_zoom(app));
  app.states().manage<Zoom>(zoom);
  return {};
}

bool is_editor_item(std::string_view id) { return id == "select-all" || id == "paste-match-style"; }

bool is_editor_window(std::string_view label) {
  return windows::is_compose_label(label) || label == windows::kSettingsLabel;
}

bool binds_accelerator(std::string_view window_label, std::string_view id) {
  if (!is_editor_window(window_label)) return true;
  // An empty id is a predefined item, which every editor window binds.
  return id.empty() || is_editor_item(id) || id == "zoom-in" || id == "zoom-out" || id == "zoom-reset";
}

bool page_keys_first(std::string_view window_label, bool text_focus) {
  return text_focus && !is_editor_window(window_label);
}

bool edit_item_acts(Predefined item, bool selected, bool editable) {
  // Only Cut and Copy depend on the selection; the rest, Quit included, always act.
  switch (item) {
    case Predefined::Copy:
      return selected;
    case Predefined::Cut:
      return selected && editable;
    case Predefined::Undo:
    case Predefined::Redo:
    case Predefined::Paste:
    case Predefined::Quit:
      break;
  }
  return true;
}

MenuRoute route_menu_event(std::string_view id, std::optional<std::string_view> focused_editor) {
  if (id == "zoom-in") return {MenuRoute::Kind::Zoom, 1, {}};
  if (id == "zoom-out") return {MenuRoute::Kind::Zoom, -1, {}};
  if (id == "zoom-reset") return {MenuRoute::Kind::Zoom, 0, {}};
  // An editing item reaches an editor only when one was found focused; otherwise it falls through
  // to the main window.
  if (is_editor_item(id) && focused_editor && is_editor_window(*focused_editor))
    return {MenuRoute::Kind::ComposeMenu, 0, std::string(*focused_editor)};
  return {MenuRoute::Kind::MainMenu, 0, {}};
}

void handle_menu_event(AppHandle& app, std::string_view id, Chosen how) {
  std::optional<std::string> focused;
  // Focus is looked up only for the two editing items, since no other route uses it; the first
  // focused editor window in the order labels() lists wins.
  if (is_editor_item(id)) {
    if (auto ws = windows::window_system(app)) {
      for (const auto& label : ws->labels()) {
        if (!is_editor_window(label)) continue;
        auto f = ws->is_focused(label);
        if (f && *f) {  // a failed query skips the window
          focused = label;
          break;
        }
      }
    }
  }
  MenuRoute route = route_menu_event(id, focused ? std::optional<std::string_view>(*focused) : std::nullopt);
  switch (route.kind) {
    case MenuRoute::Kind::Zoom:
      step_zoom(app, route.zoom_delta);
      break;
    case MenuRoute::Kind::ComposeMenu:
      app.emit_to(route.target, "compose-menu", json::Value(std::string(id)));
      break;
    case MenuRoute::Kind::MainMenu:
      windows::show_main_window(app);
      app.emit_to(windows::kMainLabel, how == Chosen::ByAccelerator ? "menu-key" : "menu",
                  json::Value(std::string(id)));
      break;
  }
}

}  // namespace qv::menu
