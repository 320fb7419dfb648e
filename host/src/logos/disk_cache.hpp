// The logo disk cache: "{domain}.url" holds a found logo's data: URL (fresh
// for 30 days), an empty "{domain}.miss" records that a domain has none
// (fresh for 7 days). Freshness is the age of the file's modification time;
// a time in the future is stale.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::logos {

inline constexpr std::chrono::seconds kLogoFresh{2592000};  // 30 days
inline constexpr std::chrono::seconds kMissFresh{604800};   // 7 days

// What the disk says about a domain: a logo, a known miss, or nothing.
struct DiskEntry {
  enum class Kind { None, Logo, Miss } kind = Kind::None;
  std::string url;  // for Logo
};

DiskEntry read_disk_entry(const std::filesystem::path& dir, const std::string& domain,
                          std::chrono::system_clock::time_point now);

// Creates the folder and replaces the domain's ".url" (a logo) or ".miss"
// (none) file atomically, then removes the file of the other kind: a logo
// found again ends a miss, a stored logo refused becomes one. Failures are
// ignored.
void write_disk_entry(const std::filesystem::path& dir, const std::string& domain,
                      const std::optional<std::string>& value);

// Replaces the domain's ".url" file with `url` and gives it back the date
// of the file it replaces, so that its freshness still counts from when the
// logo was found; failures are ignored.
void redraw_disk_logo(const std::filesystem::path& dir, const std::string& domain, const std::string& url);

}  // namespace qv::logos
