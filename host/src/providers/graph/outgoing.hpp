// Sending and keeping drafts through Microsoft Graph. Every request goes
// through the account's Graph backend (token, request limit, throttling
// retries, status errors); nothing already done is undone when a later
// request fails.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "message/outgoing_message.hpp"
#include "providers/graph/graph_provider.hpp"
#include "providers/outgoing.hpp"

namespace qv::providers {

inline constexpr const char* kCreateReplyNoId = "createReply returned no id";
inline constexpr const char* kDraftsNoId = "Drafts returned no id";

// The Graph form of sending and drafts; Graph files sent mail itself, so
// the Sent folder and the SMTP settings play no part.
std::shared_ptr<OutgoingMail> make_graph_outgoing(std::shared_ptr<GraphProvider> provider);

// The Graph route of send_message: createReply/PATCH/attachments/send for a
// reply, else one sendMail. A reply whose original is no longer under its id
// (moved or deleted meanwhile: createReply answers 404) goes as one sendMail
// that carries its In-Reply-To and References.
Task<Result<void>> graph_send_message(GraphProvider& p, const message::OutgoingMessage& message);
// The Graph route of save_draft; answers the draft id. A reply's first save
// uses createReply, or, when the original is gone, makes a new draft that
// carries the reply's In-Reply-To and References. A new draft gets the
// Message-ID `env` names, else a new one on its host name (none: the
// computer's name), by which it is found again when the answer to its
// creation is lost. A save that replaces a draft updates it in place and
// tells `replacing` which attachments it held before putting any new one on.
Task<Result<std::string>> graph_save_draft(GraphProvider& p, const message::OutgoingMessage& message,
                                           const std::optional<std::string>& replace_id,
                                           const message::BuildEnvironment& env = {},
                                           const BeforeReplacing& replacing = {});

// settle_replaced_attachments on the Graph route.
Task<Result<void>> graph_settle_replaced_attachments(GraphProvider& p, const std::string& draft_id,
                                                     const ReplacedAttachments& replaced);

// The id of a draft in Drafts whose Message-ID is `message_id`; none when
// there is none.
Task<Result<std::optional<std::string>>> graph_find_draft(GraphProvider& p, const std::string& message_id);

}  // namespace qv::providers
