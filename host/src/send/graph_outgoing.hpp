// Sending and keeping drafts through Microsoft Graph. Every request goes
// through the account's Graph backend (token, request limit, throttling
// retries, status errors); nothing already done is undone when a later
// request fails.
#pragma once

#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "providers/graph/graph_provider.hpp"
#include "base/runtime/runtime.hpp"
#include "message/outgoing_message.hpp"

namespace qv::send {

inline constexpr const char* kCreateReplyNoId = "createReply returned no id";
inline constexpr const char* kDraftsNoId = "Drafts returned no id";

// The Graph route of send_message: createReply/PATCH/attachments/send for a reply, else one sendMail.
Task<Result<void>> graph_send_message(providers::GraphProvider& p, const OutgoingMessage& message);
// The Graph route of save_draft; answers the draft id.
Task<Result<std::string>> graph_save_draft(providers::GraphProvider& p, const OutgoingMessage& message,
                                           const std::optional<std::string>& replace_id);

}  // namespace qv::send
