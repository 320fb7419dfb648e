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
// The Downloads folder, made when it is not there yet (as browsers and file
// managers do on a fresh home): each missing folder on the way is created
// with mode 0700. "unknown path" when the home folder cannot be found (or
// is not there), or when the folder cannot be made or is no folder.
Expected<std::filesystem::path, std::string> ready_download_dir();
// The making step for a given folder inside an existing `home`.
Expected<std::filesystem::path, std::string> make_private_folder(const std::filesystem::path& folder,
                                                                 const std::filesystem::path& home);
std::filesystem::path temp_dir();
Expected<std::filesystem::path, std::string> home_dir();

}  // namespace qv::platform
