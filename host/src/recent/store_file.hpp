// The file of one account's recent addresses: the page-cache entry
// "recent-addresses-v1", one compact JSON object from address key to
// {"name", "email", "last"}.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recent/recent_addresses.hpp"

namespace qv::recent {

// The account's collection from its file; none when the file is missing,
// unreadable or malformed (or the account id cannot name a cache folder).
std::optional<Collection> load_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id);

// The collection to use for this run: the file's, else empty. A file that
// is there but does not read (unreadable, empty, cut short, damaged) is
// remembered as unread (platform::did_not_read): the first save copies it
// aside, and replaces it only once it landed.
Collection open_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id);

// Replaces the account's file atomically and durably (a uniquely named
// temporary sibling, flushed, renamed over it, the folder flushed).
// Failures are dropped: the collection stays right in memory and is
// written again with the next change.
void save_recent_addresses(const std::filesystem::path& cache_root, std::string_view account_id, const Collection& c);
// The same with the collection's text already made (serialize_collection).
void save_recent_text(const std::filesystem::path& cache_root, std::string_view account_id, std::string_view text);

}  // namespace qv::recent
