#include "icons/icon_cache.hpp"

namespace qv::icons {

std::optional<std::optional<std::string>> IconCache::find(const std::string& extension) const {
  std::lock_guard g(m_);
  auto it = entries_.find(extension);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void IconCache::insert(const std::string& extension, std::optional<std::string> icon) {
  std::lock_guard g(m_);
  entries_[extension] = std::move(icon);
}

size_t IconCache::size() const {
  std::lock_guard g(m_);
  return entries_.size();
}

std::optional<std::string> normalise_extension(std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || extension.size() > 16) return std::nullopt;
  std::string out;
  for (char c : extension) {
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    if (!digit && !upper && !lower) return std::nullopt;
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// No desktop icon theme lookup by extension is offered to the host here.
std::optional<std::string> platform_icon(const std::string&) { return std::nullopt; }

std::optional<std::string> file_icon(IconCache& cache, std::string_view extension) {
  auto key = normalise_extension(extension);
  if (!key) return std::nullopt;
  if (auto hit = cache.find(*key)) return *hit;
  // The lookup runs without the lock; two calls for a new extension may
  // both look it up, and the later insert wins.
  auto icon = platform_icon(*key);
  cache.insert(*key, icon);
  return icon;
}

}  // namespace qv::icons
