/*
 * Reads one entry of app.windows into a WindowConfig. Every member is read by its JSON name
 * through one Reader, whose error text is checked only after all the reads, so one bad member
 * fails the whole entry.
 */
#include "shell/config/window_config.hpp"

#include "shell/config/config_reader.hpp"

namespace qv {

Expected<WindowConfig, std::string> read_window(const json::Value& v, size_t index) {
  // An entry that is not an object fails at once, with its index in the text, as in
  // "app.windows[1]: …".
  if (!v.is_object())
    return unexpected("app.windows[" + std::to_string(index) + "]: " + json::invalid_type(v, "struct WindowConfig"));
  WindowConfig w;
  Reader r{v, "app.windows[" + std::to_string(index) + "]", {}};
  r.get("label", w.label);
  r.get("create", w.create);
  r.get("url", w.url);
  r.get("title", w.title);
  r.get_num("width", w.width);
  r.get_num("height", w.height);
  r.get_num("minWidth", w.min_width);
  r.get_num("minHeight", w.min_height);
  r.get_num("maxWidth", w.max_width);
  r.get_num("maxHeight", w.max_height);
  r.get_num("x", w.x);
  r.get_num("y", w.y);
  r.get("center", w.center);
  r.get("resizable", w.resizable);
  r.get("maximizable", w.maximizable);
  r.get("minimizable", w.minimizable);
  r.get("closable", w.closable);
  r.get("decorations", w.decorations);
  r.get("visible", w.visible);
  r.get("focus", w.focus);
  r.get("fullscreen", w.fullscreen);
  r.get("maximized", w.maximized);
  r.get("transparent", w.transparent);
  r.get("dragDropEnabled", w.drag_drop_enabled);
  r.get("incognito", w.incognito);
  r.get("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
  if (!r.error.empty()) return unexpected(r.error);
  // An entry whose label is absent or empty is called "main".
  if (w.label.empty()) w.label = "main";
  return w;
}

}  // namespace qv
