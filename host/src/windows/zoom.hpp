// One zoom factor for every web view, changed in fixed steps from the View
// menu and kept across runs in zoom.json (one bare JSON number).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"

namespace qv::menu {

inline constexpr std::array<double, 13> kZoomLevels = {0.5, 0.67, 0.75, 0.8,  0.9, 1.0, 1.1,
                                                       1.2, 1.33, 1.5,  1.75, 2.0, 2.5};
inline constexpr double kZoomTolerance = 0.001;
inline constexpr double kZoomMin = 0.25;  // accepted from zoom.json, both ends included
inline constexpr double kZoomMax = 3.0;
inline constexpr double kZoomDefault = 1.0;

// The managed state `Zoom`.
class Zoom {
 public:
  Zoom(std::filesystem::path zoom_file, double level) : zoom_file_(std::move(zoom_file)), level_(level) {}
  const std::filesystem::path& zoom_file() const { return zoom_file_; }
  double level() const {
    std::lock_guard g(m_);
    return level_;
  }

 private:
  friend void step_zoom(AppHandle& app, int32_t delta);
  const std::filesystem::path zoom_file_;
  mutable std::mutex m_;
  double level_;
};

// The factor a zoom.json text stands for: one JSON number, white space
// around it allowed, within [0.25, 3.0]; anything else is 1.0.
double parse_zoom_text(std::string_view text);
// The shortest decimal text that reads back as `factor`, without exponent;
// whole values have no fraction ("1", "2", "1.33").
std::string format_zoom(double factor);
// The next factor: 0 resets to 1.0, +1/-1 move to the neighbouring table
// value beyond the tolerance, staying put past either end.
double next_zoom(double level, int32_t delta);

// Reads zoom.json from the configuration folder (the only failure is a
// folder that cannot be resolved, with the resolver's text).
Result<std::shared_ptr<Zoom>> load_zoom(const AppHandle& app);

// One menu step: under the Zoom mutex, stores the new factor, sets it on
// every open window and rewrites zoom.json. Every failure is ignored.
void step_zoom(AppHandle& app, int32_t delta);
// Start-up: the stored factor on the window "main".
void restore_zoom(AppHandle& app);
// A window just built gets the current factor.
void apply_zoom(AppHandle& app, std::string_view label);

}  // namespace qv::menu
