// The IMAP form of sending and drafts: the built message over the account's
// SMTP server, copies kept by APPEND on the primary pooled session.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "providers/imap/drafts.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/outgoing.hpp"

namespace qv::providers {

// No copy goes to Sent when the SMTP server files sent mail itself
// (server_files_sent_mail).
std::shared_ptr<OutgoingMail> make_imap_outgoing(std::shared_ptr<ImapProvider> provider);

// APPENDs the sent bytes (\Seen) to `folder`. After a lost connection it
// reconnects once and looks for the message by its Message-ID before it
// appends again, so a copy the server stored before the drop is not stored
// twice; without a Message-ID to look for it does not append again.
Task<Result<void>> file_sent_copy(ImapProvider& p, const std::string& folder, const std::string& bytes,
                                  const std::optional<std::string>& message_id);

// A draft appended, with its UIDVALIDITY; `attempt_lost`: the first APPEND
// lost its answer and was not found, so the draft was appended again (the
// first one's copy may still land, with the same Message-ID).
struct AppendedDraft {
  std::string uid;
  std::optional<uint32_t> uid_validity;
  bool attempt_lost = false;
};

// APPENDs a draft to `folder` and answers its UID (see imap_save_draft),
// never twice blindly, like file_sent_copy.
Task<Result<AppendedDraft>> append_draft(ImapProvider& p, const std::string& folder, const std::string& bytes,
                                         const std::optional<std::string>& message_id);

}  // namespace qv::providers
