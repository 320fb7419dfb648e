#include "windows/zoom.hpp"

#include <charconv>

#include "base/json/json.hpp"
#include "base/util/text.hpp"
#include "platform/files.hpp"
#include "settings/settings_file.hpp"
#include "windows/windows.hpp"

namespace qv::menu {

double parse_zoom_text(std::string_view text) {
  if (!text::valid_utf8(text)) return kZoomDefault;
  auto v = json::parse(text);
  if (!v || !v->is_number()) return kZoomDefault;
  const double d = v->get<double>();
  if (!(d >= kZoomMin && d <= kZoomMax)) return kZoomDefault;
  return d;
}

std::string format_zoom(double factor) {
  char buf[400];
  // Fixed notation without a precision is the shortest text that reads back
  // as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, factor, std::chars_format::fixed);
  if (r.ec != std::errc()) return "1";
  return std::string(buf, r.ptr);
}

double next_zoom(double level, int32_t delta) {
  if (delta == 0) return 1.0;
  if (delta > 0) {
    for (double z : kZoomLevels)
      if (z > level + kZoomTolerance) return z;
    return level;
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
    if (*it < level - kZoomTolerance) return *it;
  return level;
}

Result<std::shared_ptr<Zoom>> load_zoom(const AppHandle& app) {
  QV_TRY(auto file, settings::settings_file_path(app, "zoom.json"));
  auto bytes = platform::read_own_file(file);
  // Not the number this file holds: set aside before a step replaces it.
  if (bytes && !json::parse(*bytes)) platform::did_not_read(file);
  const double level = bytes ? parse_zoom_text(*bytes) : kZoomDefault;
  return std::make_shared<Zoom>(std::move(file), level);
}

void step_zoom(AppHandle& app, int32_t delta) {
  auto zoom = app.state<Zoom>();
  if (!zoom) return;
  // Held across applying and writing, so two steps never interleave and the
  // file always ends with the last step's factor.
  std::lock_guard g(zoom->m_);
  zoom->level_ = next_zoom(zoom->level_, delta);
  if (auto ws = windows::window_system(app)) {
    for (const auto& label : ws->labels()) (void)ws->set_zoom(label, zoom->level_);
  }
  if (zoom->zoom_file_.has_parent_path()) (void)platform::create_dirs(zoom->zoom_file_.parent_path());
  (void)platform::write_atomic(zoom->zoom_file_, format_zoom(zoom->level_));
}

void restore_zoom(AppHandle& app) {
  auto ws = windows::window_system(app);
  if (ws && ws->exists(windows::kMainLabel)) apply_zoom(app, windows::kMainLabel);
}

void apply_zoom(AppHandle& app, std::string_view label) {
  auto zoom = app.state<Zoom>();
  auto ws = windows::window_system(app);
  if (!zoom || !ws) return;
  (void)ws->set_zoom(label, zoom->level());
}

}  // namespace qv::menu
