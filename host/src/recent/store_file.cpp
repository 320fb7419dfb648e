#include "recent/store_file.hpp"

#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "recent/collection_json.hpp"

namespace qv::recent {

std::optional<Collection> load_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id) {
  auto path = mail::cache_file_path(cache_root, account_id, mail::kRecentAddressesKey);
  if (!path) return std::nullopt;
  auto text = platform::read_file(*path);
  if (!text) return std::nullopt;
  auto c = parse_collection(*text);
  if (!c) return std::nullopt;
  return std::move(*c);
}

void save_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id, const Collection& c) {
  auto path = mail::cache_file_path(cache_root, account_id, mail::kRecentAddressesKey);
  if (!path) return;
  mail::write_cache_entry(*path, serialize_collection(c));
}

}  // namespace qv::recent
