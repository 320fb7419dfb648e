// File helpers with the host's write rules.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::platform {

// Reads a whole file; a failure is an I/O error.
Expected<std::string, IoError> read_file(const std::filesystem::path& p);

// Writes `bytes` to a uniquely named temporary sibling and renames it over
// `target`, so readers see the old or the new content, never a mix.
// Concurrent writers never share a temporary name.
Expected<void, IoError> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to `tmp` (created or truncated), then renames it over
// `target`. The temporary stays behind when the rename fails.
Expected<void, IoError> write_via(const std::filesystem::path& tmp, const std::filesystem::path& target,
                                  std::string_view bytes);

// Creates `dir` and every missing ancestor.
Expected<void, IoError> create_dirs(const std::filesystem::path& dir);

}  // namespace qv::platform
