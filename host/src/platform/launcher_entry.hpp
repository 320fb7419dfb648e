// A count on the application's dock or task-bar entry through the launcher
// entry signal (interface com.canonical.Unity.LauncherEntry, signal Update)
// on the session bus. The docks that read it (Dash to Dock and Ubuntu Dock
// on GNOME, KDE Plasma's task manager) find the entry by the desktop file
// named in the signal; stock GNOME Shell reads no such signal and shows no
// count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv::platform {

inline constexpr const char* kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";
// The object the signal is sent from; the docks listen to any path.
inline constexpr const char* kLauncherEntryPath = "/com/quorvane/app/LauncherEntry";

// "application://" followed by the desktop file's name ("com.example.app.desktop").
std::string launcher_app_uri(std::string_view desktop_file);

// Sends the count for the entry of `desktop_file`: 0 hides it. Fails only
// when there is no session bus to send it on.
Expected<void, std::string> show_launcher_count(std::string_view desktop_file, uint64_t count);

}  // namespace qv::platform
