// A window entry of the built-in configuration and its reader.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.hpp"
#include "base/util/expected.hpp"

namespace qv {

// One window entry of the configuration.
struct WindowConfig {
  std::string label;
  bool create = true;  // false: the shell does not open it by itself
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
};

// Reads `app.windows[index]`; members absent or null keep their defaults.
Expected<WindowConfig, std::string> read_window(const json::Value& v, size_t index);

}  // namespace qv
