// What the window, menu and zoom logic asks of the desktop shell, by window
// label. The GTK shell implements it and registers it as the managed state
// `WindowSystem` (states().manage<WindowSystem>(...)); tests use a fake.
//
// Every method is called on the main thread only: the window-opening tasks
// hop there before they touch a window. Failures carry the shell's own text,
// which the commands pass on unchanged. Events go through AppHandle::emit
// and AppHandle::emit_to, not through this interface.
//
// What the shell calls in return (all on the main thread):
//  - every web view, "main" included: the navigation hook answers
//    windows::navigation_allowed(app, uri); the new-window hook calls
//    windows::deny_new_window(app, uri) and never opens a view;
//  - once a window is destroyed and its label is out of the registry:
//    windows::notify_compose_closed(app, label);
//  - start-up, after "main" exists: menu::build_menu(app) (registers
//    MenuHandles, then Zoom), build the menu widgets from menu::menu_bar()
//    and the MenuHandles model, then menu::restore_zoom(app);
//  - a chosen menu item with an id: menu::handle_menu_event(app, id).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/expected.hpp"

namespace qv::windows {

// Outer position and size of a window in physical (device) pixels.
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
};
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Logical (device-independent) pixels.
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// Everything needed to build one window. Every window gets the navigation
// policy (navigation_allowed / deny_new_window) and loads `url` relative to
// the built-in interface.
struct WindowSpec {
  std::string label;
  std::string url;  // "index.html?compose=…" or "index.html?settings=…"
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  // Outer top-left corner; none lets the platform place the window unless
  // `centred` asks for the middle of the screen.
  std::optional<LogicalPosition> position;
  bool centred = false;
};

using WsError = std::string;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The registry of open web-view windows by label.
  virtual bool exists(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;

  // Builds the window with its web view; fails with the shell's text (a
  // label already in use, a web-view failure). The new label is registered
  // before this returns.
  virtual Expected<void, WsError> create(const WindowSpec& spec) = 0;

  virtual Expected<PhysicalPosition, WsError> outer_position(std::string_view label) = 0;
  virtual Expected<PhysicalSize, WsError> outer_size(std::string_view label) = 0;
  virtual Expected<double, WsError> scale_factor(std::string_view label) = 0;

  virtual Expected<void, WsError> unminimize(std::string_view label) = 0;
  virtual Expected<void, WsError> show(std::string_view label) = 0;
  // Presents the window and gives it keyboard focus; a hidden window is
  // shown by it (the desktop cannot focus what it does not show).
  virtual Expected<void, WsError> set_focus(std::string_view label) = 0;
  // Whether the window has keyboard focus.
  virtual Expected<bool, WsError> is_focused(std::string_view label) = 0;
  // Whether the window is shown (a minimised window counts as shown).
  virtual Expected<bool, WsError> is_visible(std::string_view label) = 0;

  // The web view's zoom factor; 1.0 is the natural size.
  virtual Expected<void, WsError> set_zoom(std::string_view label, double factor) = 0;

  // Hands a URL to the system's default handler without waiting for it.
  virtual void open_external(const std::string& url) = 0;
};

}  // namespace qv::windows
