// The IMAP mailbox and message operations: each runs on one logged-in
// session that its caller holds (a pooled slot under the calling rule), and
// selects its own folder, so it can run again on a new session.
//
// Message ids from the interface reach a command only as decimal UIDs: an
// id that is not one fails the operation before anything is sent.
// Unsolicited FETCH responses (another client's flag change, a new
// message's announcement) are never taken for the answer of a command:
// every FETCH reader keeps only the responses inside the set it asked for
// and carrying the items it asked for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::providers {

using imap::Session;

inline constexpr const char* kSummaryItems = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])";
inline constexpr uint32_t kPrefetchMaxSize = 1'048'576;
inline constexpr size_t kSearchMaxHits = 100;

// ---- names -----------------------------------------------------------------

// Modified UTF-7 (RFC 3501 section 5.1.3) to text; a run that does not
// decode is shown as it stands, closed with "-".
std::string decode_mailbox_name(std::string_view name);
// Text to modified UTF-7.
std::string encode_mailbox_name(std::string_view name);
std::optional<mail::FolderRole> mailbox_role_by_name(std::string_view name);
// The IMAP quoted string of a text (backslash, then double quote escaped).
std::string imap_quote(std::string_view text);
// A UID set of the numbers in the order given: "12,15".
std::string join_uids(const std::vector<uint32_t>& uids);

// ---- listing ---------------------------------------------------------------

// The summaries of fetched messages with their previews (one partial fetch
// per preview part and size), highest sequence number first.
Task<Result<std::vector<std::pair<uint32_t, mail::MessageSummary>>>> imap_fetch_summaries(
    Session& s, std::vector<imap::FetchData> items, const std::string& folder_id);

// The cached page when it may be refreshed instead of fetched again.
std::optional<mail::MessagePage> reusable_cached_page(std::optional<mail::MessagePage> cached, uint32_t offset,
                                                      std::optional<uint32_t> uid_validity);

Task<Result<mail::MessagePage>> imap_list_messages(Session& s, const std::string& folder_id, uint32_t offset,
                                                   uint32_t limit, std::optional<mail::MessagePage> cached);

Task<Result<mail::MessagePage>> imap_search(Session& s, const std::string& folder_id, const std::string& query);

Task<Result<std::vector<mail::Folder>>> imap_list_folders(Session& s);

// ---- messages --------------------------------------------------------------

struct FetchedMessage {
  std::string raw;
  bool unread = true;
  std::optional<mail::FlagColor> flag_color;
};

Task<Result<FetchedMessage>> imap_fetch_full_message(Session& s, const std::string& folder_id,
                                                     const std::string& message_id);
Task<Result<std::vector<mail::MessageDetail>>> imap_prefetch(Session& s, const std::string& folder_id,
                                                             const std::vector<std::string>& message_ids);

// ---- changes ---------------------------------------------------------------

// Runs a command whose only answer is its completion (STORE, EXPUNGE, MOVE, ...).
Task<Result<void>> imap_run_command(Session& s, imap::CommandBuilder b);

Task<Result<void>> imap_uid_store(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                  const std::string& flag_text);
Task<Result<void>> imap_expunge_uids(Session& s, const std::string& folder_id, const std::vector<std::string>& ids);
Task<Result<void>> imap_move_messages(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                      const std::string& target);
Task<Result<void>> imap_empty_folder(Session& s, const std::string& folder_id);
// `name` already trimmed.
Task<Result<mail::Folder>> imap_create_folder(Session& s, const std::string& name,
                                              const std::optional<std::string>& parent);

}  // namespace qv::providers
