/*
 * Answers the application's configuration and cache folders through the platform layer.
 */
#include "app/app_handle.hpp"

#include "platform/folders.hpp"

namespace qv {

Expected<std::filesystem::path, std::string> AppHandle::config_dir() const { return platform::config_dir(); }
Expected<std::filesystem::path, std::string> AppHandle::cache_dir() const { return platform::cache_dir(); }

}  // namespace qv
