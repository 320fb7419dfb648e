// Drafts kept in an IMAP drafts folder: each save APPENDs a complete message
// with (\Draft \Seen) and answers its UID; a draft is removed in the drafts
// folder itself, or, on Gmail, moved to the Trash and purged there by its
// Message-ID (Gmail keeps a removed draft under "All Mail" otherwise).
#pragma once

#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "providers/imap/imap_provider.hpp"

namespace qv::providers {

inline constexpr const char* kDraftFlags = "\\Draft \\Seen";

// A draft's UID in decimal and the UIDVALIDITY it was given under (none
// when the server named none).
struct DraftUid {
  std::string uid;
  std::optional<uint32_t> uid_validity;
};

// APPENDs `bytes` to `mailbox` and answers the new message's UID: the
// server's APPENDUID when it gives one, else the largest UID whose
// Message-ID is `message_id`, else the largest of UID SEARCH ALL;
// "The saved draft wasn't found" when the folder is empty. With the
// UIDVALIDITY of the APPENDUID, or of the SELECT the search ran in.
Task<Result<DraftUid>> imap_save_draft(ImapSession& s, const std::string& mailbox, const std::string& bytes,
                                       const std::optional<std::string>& message_id);

// SELECTs `mailbox` and answers, in ascending order, the UIDs of the
// messages whose Message-ID is exactly `message_id` (angle brackets
// included). The server's HEADER search only proposes candidates: it matches
// substrings, so each one's own Message-ID is read and compared. Every
// lookup of a message by its Message-ID goes through here.
Task<Result<std::vector<uint32_t>>> uids_with_message_id(ImapSession& s, const std::string& mailbox,
                                                         const std::string& message_id);

// The same, with the UIDVALIDITY the SELECT reported.
struct UidsWithMessageId {
  std::vector<uint32_t> uids;
  std::optional<uint32_t> uid_validity;
};
Task<Result<UidsWithMessageId>> uids_with_message_id_listed(ImapSession& s, const std::string& mailbox,
                                                            const std::string& message_id);

// The largest of `uids_with_message_id`, none when no message has it.
Task<Result<std::optional<uint32_t>>> newest_with_message_id(ImapSession& s, const std::string& mailbox,
                                                             const std::string& message_id);

// The Gmail removal on one session: SELECT drafts, read the draft's
// Message-ID, move it to `trash`, then flag and expunge every Trash message
// whose Message-ID equals it (never one that merely contains it). Without a Message-ID the draft stays in Trash.
Task<Result<void>> imap_delete_by_message_id(ImapSession& s, const std::string& drafts, const std::string& uid,
                                             const std::string& trash, std::optional<uint32_t> listed = std::nullopt);

// Removes one draft on the account's primary connection: the Gmail form for
// a Gmail account with a trash folder other than the drafts folder, else
// UID STORE \Deleted and UID EXPUNGE in the drafts folder.
Task<Result<void>> imap_delete_draft(ImapProvider& p, const std::string& drafts, const std::string& uid,
                                     const std::optional<std::string>& trash,
                                     std::optional<uint32_t> listed = std::nullopt);

}  // namespace qv::providers
