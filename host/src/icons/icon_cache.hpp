// File icons by extension. The interface asks for the icon the desktop
// associates with an extension; this platform has no such lookup, so every
// extension's icon is none and the cache remembers that.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::icons {

// The shared state: normalised extension -> icon text (none on this
// platform). Unbounded; entries are never removed.
class IconCache {
 public:
  std::optional<std::optional<std::string>> find(const std::string& extension) const;
  void insert(const std::string& extension, std::optional<std::string> icon);
  size_t size() const;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::optional<std::string>> entries_;
};

// Leading dots removed and ASCII lower-cased; none unless 1 to 16 ASCII
// letters and digits remain.
std::optional<std::string> normalise_extension(std::string_view extension);

// The platform's icon for an extension: none on this platform.
std::optional<std::string> platform_icon(const std::string& extension);

// The icon for an extension, from the cache or (outside the lock) the
// platform lookup; none for an invalid extension, which is not cached.
std::optional<std::string> file_icon(IconCache& cache, std::string_view extension);

}  // namespace qv::icons
