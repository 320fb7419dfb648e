// The three kinds of window (main, compose, settings): labels, URLs, sizes,
// the compose cascade, and the window commands, all against WindowSystem.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "windows/windows_system.hpp"

namespace qv::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSettingsLabel = "settings";
// The one mark of a compose window: label, cascade count, close event.
inline constexpr std::string_view kComposePrefix = "compose-";

inline constexpr LogicalSize kComposeSize{760, 640};
inline constexpr LogicalSize kComposeMinSize{520, 380};
inline constexpr LogicalSize kSettingsSize{780, 720};
inline constexpr LogicalSize kSettingsMinSize{600, 480};
inline constexpr double kCascadeStep = 24;
inline constexpr std::size_t kCascadeCycle = 8;

bool is_compose_label(std::string_view label);
// Non-empty, ASCII letters, digits and "-" only (so it goes into the URL unescaped).
bool valid_compose_id(std::string_view id);
// ASCII letters and digits only; empty passes.
bool valid_settings_tab(std::string_view tab);

std::string compose_label(std::string_view id);
std::string compose_url(std::string_view id);
// An empty tab opens on "accounts".
std::string settings_url(std::string_view tab);

WindowSpec compose_window_spec(std::string_view id);
WindowSpec settings_window_spec(std::string_view tab);

// Where the next compose window's outer top-left corner goes, in logical
// pixels: centred by its inner size over the main window, shifted by 24 per
// compose window already open, starting over after eight. A main window
// narrower (or lower) than the compose window aligns it with its left (top)
// edge. None when the scale factor is unusable.
std::optional<LogicalPosition> cascade_position(PhysicalPosition main_pos, PhysicalSize main_size, double scale,
                                                std::size_t open_compose_windows);

// The registered WindowSystem, or null before the shell registers one.
std::shared_ptr<WindowSystem> window_system(const AppHandle& app);

// Restores, shows and focuses "main", ignoring every failure; nothing when
// it does not exist. Main thread.
void show_main_window(AppHandle& app);

// The window-event listener's part: the shell calls it once a window is
// destroyed and its label is free again. A compose window's label goes to
// "main" as `compose-closed`.
void notify_compose_closed(AppHandle& app, std::string_view label);

// Command bodies. The two opening commands are tasks; they hop to the main
// thread for every window call.
Task<Result<void>> open_compose_window(std::shared_ptr<AppHandle> app, std::string id,
                                       std::shared_ptr<WindowSystem> ws);
Task<Result<void>> open_settings_window(std::shared_ptr<AppHandle> app, std::string tab,
                                        std::shared_ptr<WindowSystem> ws);
// Brings an open compose window forward. A window that is hidden stays
// hidden: focusing it would have to show it.
Result<void> focus_compose_window(const std::shared_ptr<AppHandle>& app, const std::string& id,
                                  const std::shared_ptr<WindowSystem>& ws);
Result<void> focus_main_window(const std::shared_ptr<AppHandle>& app);

// The main-thread parts of the opening commands (what runs after the hop).
Result<void> open_compose_window_now(AppHandle& app, WindowSystem& ws, std::string_view id);
Result<void> open_settings_window_now(AppHandle& app, WindowSystem& ws, std::string_view tab);

}  // namespace qv::windows
