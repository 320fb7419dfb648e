// Merging the addresses of listed messages into an account's recent
// addresses, and saving the collection when that changed it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "recent/recent_addresses.hpp"
#include "state/accounts.hpp"

namespace qv {
struct AppState;
}

namespace qv::recent {

// The address key: the email trimmed of White_Space, fully lower-cased.
std::string address_key(std::string_view email);
// True when the key's local part, read as its ASCII letters and digits only,
// begins with "noreply", "donotreply", "mailerdaemon", "postmaster",
// "bounce" or "notifications".
bool is_automated_sender(std::string_view key);
// The display name as stored: trimmed, stripped of surrounding quotation
// marks and apostrophes, trimmed again; empty when it only repeats the email.
std::string clean_name(std::string_view name, std::string_view email);

// Reaches the account's collection with `entries_m` held: loads it from the
// account's file on first use (empty when there is none).
Collection& collection_locked(RecentAddresses& recent, const std::filesystem::path& cache_root,
                              const std::string& account_id);

// Merges the senders and To recipients of the unclassified messages dated
// within the window (cutoff: `now` minus the window) into the account's
// collection; when anything changed, prunes entries older than the cutoff
// and saves the file. Does nothing for an account forgotten as removed.
// Never fails.
void record_recent(RecentAddresses& recent, const std::filesystem::path& cache_root, const AccountConfig& account,
                   const std::vector<mail::MessageSummary>& messages, int64_t now);
void record_recent(RecentAddresses& recent, const std::filesystem::path& cache_root, const AccountConfig& account,
                   const std::vector<mail::MessageSummary>& messages);

// Looks the account up by exact id (read lock, copy, release; an unknown id
// does nothing) and records the messages under the application's mailbox
// cache root.
Task<void> record_recent_for_account(AppState& state, RecentAddresses& recent, const std::string& account_id,
                                     const std::vector<mail::MessageSummary>& messages);

}  // namespace qv::recent
