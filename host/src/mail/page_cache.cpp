/*
 * Keeps each account's cached folder list and message pages as JSON files named by hashed keys.
 * Every load and save first turns the account id and key into a path with cache_file_path, which
 * refuses ids that are not UUID text. Loads then read the file and parse it with the readers of
 * mail/types, turning any failure into none; saves serialize with the matching writers and hand
 * the bytes to write_cache_entry. The two answer functions load and convert to a JSON value, or
 * give null.
 */
#include "mail/page_cache.hpp"

#include <openssl/sha.h>

#include <algorithm>

#include "base/util/uuid.hpp"
#include "platform/files.hpp"

namespace qv::mail {
namespace fs = std::filesystem;

// For folder id "INBOX" the key is "messages-v8:INBOX".
std::string messages_cache_key(std::string_view folder_id) {
  std::string k(kMessagesKeyPrefix);
  k += folder_id;
  return k;
}

bool is_account_id(std::string_view id) { return is_uuid_text(id); }

bool is_known_account_id(std::string_view id, const std::vector<std::string>& known_ids) {
  // The UUID form is checked before the list is searched; an empty list accepts no id.
  return is_account_id(id) && std::find(known_ids.begin(), known_ids.end(), id) != known_ids.end();
}

std::string cache_file_name(std::string_view key) {
  // Only the first 12 of the 32 digest bytes are used: 24 hex digits plus ".json" make the 29
  // characters reserved.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(29);
  for (int i = 0; i < 12; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  name += ".json";
  return name;
}

std::optional<fs::path> cache_file_path(const fs::path& root, std::string_view account_id, std::string_view key) {
  // The id is checked before it joins the path, and the key enters the path only as hash digits.
  if (!is_account_id(account_id)) return std::nullopt;
  return root / fs::path(std::string(account_id)) / cache_file_name(key);
}

namespace {
std::optional<std::string> read_entry(const fs::path& root, std::string_view account_id, std::string_view key) {
  auto path = cache_file_path(root, account_id, key);
  if (!path) return std::nullopt;
  auto bytes = platform::read_own_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}
}  // namespace

std::optional<std::vector<Folder>> load_cached_folders(const fs::path& root, std::string_view account_id) {
  auto text = read_entry(root, account_id, kFoldersKey);
  if (!text) return std::nullopt;
  // The reader's error text is dropped: a malformed entry loads as nothing cached.
  auto folders = read_folder_list_document(*text);
  if (!folders) return std::nullopt;
  return std::move(*folders);
}

std::optional<MessagePage> load_cached_message_page(const fs::path& root, std::string_view account_id,
                                                    std::string_view key) {
  auto text = read_entry(root, account_id, key);
  if (!text) return std::nullopt;
  auto page = read_message_page_document(*text);
  if (!page) return std::nullopt;
  return std::move(*page);
}

// Both results are discarded; callers learn nothing of a failed write.
void write_cache_entry(const fs::path& entry, std::string_view bytes) {
  (void)platform::create_dirs(entry.parent_path());
  (void)platform::write_atomic(entry, bytes, platform::Durability::Cache);
}

void save_message_page_cache(const fs::path& root, std::string_view account_id, std::string_view key,
                             const MessagePage& page) {
  auto path = cache_file_path(root, account_id, key);
  if (!path) return;
  std::string buf;
  serialize_message_page(page, buf);
  write_cache_entry(*path, buf);
}

void save_folders_cache(const fs::path& root, std::string_view account_id, const std::vector<Folder>& folders) {
  auto path = cache_file_path(root, account_id, kFoldersKey);
  if (!path) return;
  std::string buf;
  serialize_folder_list(folders, buf);
  write_cache_entry(*path, buf);
}

json::Value cached_folders_answer(const fs::path& root, std::string_view account_id) {
  auto folders = load_cached_folders(root, account_id);
  // nullptr becomes JSON null, the answer for nothing cached.
  if (!folders) return nullptr;
  return json::to_value(*folders);
}

json::Value cached_messages_answer(const fs::path& root, std::string_view account_id, std::string_view folder_id) {
  auto page = load_cached_message_page(root, account_id, messages_cache_key(folder_id));
  if (!page) return nullptr;
  return json::to_value(*page);
}

}  // namespace qv::mail
