// The per-user folders: XDG config and cache (joined with the application
// identifier), Downloads, the temporary folder and the home folder.
#pragma once

#include <filesystem>
#include <string>

#include "base/util/expected.hpp"

namespace qv::platform {

inline constexpr const char* kAppIdentifier = "com.quorvane.app";

// Each answers the folder, or the resolver's error text ("unknown path").
Expected<std::filesystem::path, std::string> config_dir();
Expected<std::filesystem::path, std::string> cache_dir();
Expected<std::filesystem::path, std::string> download_dir();
std::filesystem::path temp_dir();
Expected<std::filesystem::path, std::string> home_dir();

}  // namespace qv::platform
