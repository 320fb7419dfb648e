// The small exchanges every IMAP mail operation is made of, and the
// conversions between message ids and UIDs they share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

using net::imap::Session;

inline AppError imap_err(const net::imap::ImapError& e) { return e.to_app_error(); }

// Which FETCH responses answer a fetch: unsolicited ones (another client's
// flag change, a new message's announcement) must not.
using KeepFetch = std::function<bool(const net::imap::FetchData&)>;

// FETCH or UID FETCH of a set the caller built from numbers; only the
// responses `keep` accepts are answers. With `exists`, the count of the
// selected mailbox follows the EXISTS and EXPUNGE responses that come with
// the answer (another client's change), so a later FETCH by sequence
// number asks only for messages that are there.
Task<Result<std::vector<net::imap::FetchData>>> fetch_items(Session& s, const char* name, const std::string& set,
                                                            std::string_view items, KeepFetch keep,
                                                            uint32_t* exists = nullptr);
// Follows an EXISTS or EXPUNGE response in `exists` (see fetch_items).
void track_exists(const net::imap::Untagged& u, uint32_t* exists);
// One command to its tagged OK.
Task<Result<void>> run_command(Session& s, net::imap::CommandBuilder b);
// Fails with kFolderChanged when the caller's ids were listed under
// `listed` and the folder now reports another UIDVALIDITY (or none).
// Without `listed` every value passes.
Result<void> check_listed_under(std::optional<uint32_t> reported, std::optional<uint32_t> listed);
// SELECT (EXAMINE when read only) of a folder; with `listed`, the SELECT's
// own answer is checked against it (check_listed_under).
Task<Result<net::imap::MailboxInfo>> select_folder(Session& s, const std::string& folder, bool read_only = false,
                                                   std::optional<uint32_t> listed = std::nullopt);

// The UID of a message id ("42"), none when it is no UID.
std::optional<uint32_t> uid_of(const mail::MessageSummary& m);
// Both ids parse to the same UID, or neither parses.
bool same_uid(const std::string& a, const std::string& b);

// The IMAP quoted string of a text (backslash, then double quote escaped).
std::string imap_quote(std::string_view text);
// A UID set of the numbers in the order given: "12,15".
std::string join_uids(const std::vector<uint32_t>& uids);

}  // namespace qv::providers
