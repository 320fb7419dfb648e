// The per-account page cache: the folder list and the first page of each
// folder as last listed, one small JSON file per key, so that the interface
// can paint them at once. Every failure here is silent: an unreadable or
// malformed entry reads as nothing cached and a failed write is dropped.
//
// Files: <root>/<account id>/<first 12 bytes of SHA-256(key), hex>.json.
// Each write goes to a temporary sibling of its own and is renamed over the
// entry, so readers see the old or the new entry, never a mix, and two
// writers of one entry never share a temporary file; the last rename wins.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/types.hpp"

namespace qv::mail {

inline constexpr std::string_view kFoldersKey = "folders";
inline constexpr std::string_view kMessagesKeyPrefix = "messages-v8:";
inline constexpr std::string_view kRecentAddressesKey = "recent-addresses-v1";

// "messages-v8:" followed by the folder id, unchanged.
std::string messages_cache_key(std::string_view folder_id);

// True for the UUID text form (8-4-4-4-12 hexadecimal digits). Only such
// ids ever become a path component, so an id from the interface cannot
// climb out of the cache root or name another file.
bool is_account_id(std::string_view id);

// For callers that hold the account list: the id is a UUID and one of the
// listed accounts.
bool is_known_account_id(std::string_view id, const std::vector<std::string>& known_ids);

// The 24 lower-case hex digits of the first 12 bytes of SHA-256(key) + ".json".
std::string cache_file_name(std::string_view key);

// Path of an entry; none when the account id is not a UUID. Touches no file.
std::optional<std::filesystem::path> cache_file_path(const std::filesystem::path& root, std::string_view account_id,
                                                     std::string_view key);

std::optional<std::vector<Folder>> load_cached_folders(const std::filesystem::path& root, std::string_view account_id);
// `key` is the whole key ("messages-v8:" + folder id).
std::optional<MessagePage> load_cached_message_page(const std::filesystem::path& root, std::string_view account_id,
                                                    std::string_view key);

void save_message_page_cache(const std::filesystem::path& root, std::string_view account_id, std::string_view key,
                             const MessagePage& page);
void save_folders_cache(const std::filesystem::path& root, std::string_view account_id,
                        const std::vector<Folder>& folders);

// Creates the entry's folder, then replaces the entry atomically, without
// flushing it to the disk (a cache: a cut-short entry reads as missing).
// Failures are ignored.
void write_cache_entry(const std::filesystem::path& entry, std::string_view bytes);

// The answers of `cached_folders` and `cached_messages`: the loaded values
// written afresh, or null.
json::Value cached_folders_answer(const std::filesystem::path& root, std::string_view account_id);
json::Value cached_messages_answer(const std::filesystem::path& root, std::string_view account_id,
                                   std::string_view folder_id);

}  // namespace qv::mail
