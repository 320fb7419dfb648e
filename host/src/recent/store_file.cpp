#include "recent/store_file.hpp"

#include "base/core/log.hpp"
#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "recent/collection_json.hpp"

namespace qv::recent {

std::optional<Collection> load_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id) {
  auto path = mail::cache_file_path(cache_root, account_id, mail::kRecentAddressesKey);
  if (!path) return std::nullopt;
  auto text = platform::read_own_file(*path);
  if (!text) return std::nullopt;
  auto c = parse_collection(*text);
  if (!c) {
    platform::did_not_read(*path);
    return std::nullopt;
  }
  return std::move(*c);
}

Collection open_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id) {
  auto path = mail::cache_file_path(cache_root, account_id, mail::kRecentAddressesKey);
  if (!path) return {};
  auto text = platform::read_own_file(*path);
  if (!text && text.error().kind == IoError::Kind::NotFound) return {};
  if (text) {
    if (auto c = parse_collection(*text)) return std::move(*c);
  }
  // Not a file this store wrote as it stands: kept, never overwritten (the
  // first save copies it aside, and replaces it only once it landed).
  platform::did_not_read(*path);
  return {};
}

void save_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id, const Collection& c) {
  save_recent_text(cache_root, account_id, serialize_collection(c));
}

void save_recent_text(const std::filesystem::path& cache_root, std::string_view account_id, std::string_view text) {
  auto path = mail::cache_file_path(cache_root, account_id, mail::kRecentAddressesKey);
  if (!path) return;
  // Not a cache entry: the addresses of mail since deleted on the server
  // cannot be listed again.
  (void)platform::create_dirs(path->parent_path());
  (void)platform::write_atomic(*path, text);
}

}  // namespace qv::recent
