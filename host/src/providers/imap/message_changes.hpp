// Changes to messages by UID: flags, deletion for good, and moving to
// another folder (MOVE, or copy, mark deleted and expunge without it).
#pragma once

#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

// UID STORE of `flag_text` ("+FLAGS.SILENT (\\Seen)") on the messages.
Task<Result<void>> imap_uid_store(net::imap::Session& s, const std::string& folder_id,
                                  const std::vector<std::string>& ids, const std::string& flag_text);
Task<Result<void>> imap_expunge_uids(net::imap::Session& s, const std::string& folder_id,
                                     const std::vector<std::string>& ids);
Task<Result<void>> imap_move_messages(net::imap::Session& s, const std::string& folder_id,
                                      const std::vector<std::string>& ids, const std::string& target);

}  // namespace qv::providers
