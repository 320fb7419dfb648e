// The compose window's drafts: `save_draft` keeps one draft per message on
// the server (Graph updates it in place; IMAP appends a new copy and removes
// the previous one), `delete_draft` removes it.
#pragma once

#include <optional>
#include <string>

#include "send/delivery.hpp"

namespace qv::send {

// Answers the draft's id: the Graph message id, or the UID of the appended
// message in decimal. `listed` is the UIDVALIDITY the replaced or deleted
// draft's id was listed under, when known: an IMAP drafts folder that
// reports another keeps that draft (a save still saves the new one).
Task<Result<std::string>> save_draft(SendContext c, std::string account_id, message::OutgoingMessage message,
                                     std::string drafts_folder_id, std::optional<std::string> replace_id,
                                     std::optional<std::string> trash_folder_id,
                                     std::optional<uint32_t> listed = std::nullopt);

Task<Result<void>> delete_draft(SendContext c, std::string account_id, std::string drafts_folder_id,
                                std::string draft_id, std::optional<std::string> trash_folder_id,
                                std::optional<uint32_t> listed = std::nullopt);

}  // namespace qv::send
