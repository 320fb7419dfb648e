// SVG logos drawn into small PNG pictures by the logo drawer, a helper
// program (logos/drawer) that runs beside the host and is killed when a
// drawing passes its time limit. A few drawer processes serve the whole
// host, each one drawing at a time; one is started again after a failure,
// and ends when it has been idle for a while.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/runtime/runtime.hpp"

namespace qv::logos {

// The drawer's program name, installed beside the host's executable (the
// build tree) or in the program's own library folder.
inline constexpr const char* kDrawerName = "quorvane-logo-drawer";
// The time one drawing may take, the drawer's start included.
inline constexpr std::chrono::milliseconds kDrawLimit{3000};

// Where the drawer is for this executable: beside it, else in the installed
// layout's libexec folder; empty when neither holds it.
std::filesystem::path find_drawer();

// The PNG picture of `svg`, or none: no drawer, refused by the drawer's
// limits, unreadable, or over `limit`. Waits on a thread of its own, never on
// the caller's.
Task<std::optional<std::string>> draw_svg(std::filesystem::path drawer, std::string svg,
                                          std::chrono::milliseconds limit = kDrawLimit);

}  // namespace qv::logos
