// Changes to messages by UID: flags, deletion for good, and moving to
// another folder (MOVE, or copy, mark deleted and expunge without it).
#pragma once

#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

// Each works only on ids listed under `listed`, when given (see
// check_listed_under): the SELECT it makes anyway is checked.
//
// UID STORE of `flag_text` ("+FLAGS.SILENT (\\Seen)") on the messages.
Task<Result<void>> imap_uid_store(net::imap::Session& s, const std::string& folder_id,
                                  const std::vector<std::string>& ids, const std::string& flag_text,
                                  std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> imap_expunge_uids(net::imap::Session& s, const std::string& folder_id,
                                     const std::vector<std::string>& ids,
                                     std::optional<uint32_t> listed = std::nullopt);
Task<Result<void>> imap_move_messages(net::imap::Session& s, const std::string& folder_id,
                                      const std::vector<std::string>& ids, const std::string& target,
                                      std::optional<uint32_t> listed = std::nullopt);

}  // namespace qv::providers
