// A message in Microsoft Graph's form: the message resource that sendMail,
// PATCH and POST /me/messages carry, and the fileAttachment resources that
// go with it. Both are free-form JSON, so every object is written with its
// members in ascending byte order of their names.
#pragma once

#include <cstddef>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "message/outgoing_message.hpp"

namespace qv::message {

// Graph takes attachments inline in a request only up to a few megabytes;
// larger files need an upload session, which this route does not open. The
// bound is on the base64 text as the compose window sent it.
inline constexpr size_t kGraphAttachmentLimit = 4'194'304;
inline constexpr const char* kGraphAttachmentTooLarge =
    "Microsoft accounts can send up to 3 MB of attachments for now.";

// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct GraphMessage {  // NOLINT(bugprone-exception-escape)
  // subject, body, the three recipient arrays, and from/replyTo for an
  // alias sender. No threading headers: Graph threads a reply through
  // createReply.
  json::Value message;
  // One "#microsoft.graph.fileAttachment" per attachment, in list order,
  // its contentBytes the base64 text passed on unchecked; then one marked
  // inline per image the HTML held as a "data:" URL, which the body then
  // names by "cid:" (inline_images.hpp). The bound counts both.
  std::vector<json::Value> attachments;
};

// `message.from` is the sender check's answer: none for the account's own
// address (Graph then sends as the mailbox), else the alias with its name.
// Fails only with kGraphAttachmentTooLarge, before anything is built.
Result<GraphMessage> graph_message_json(const OutgoingMessage& message);

// The body of POST /me/sendMail: {"message": the message object with
// "attachments" holding the attachment objects when there is at least one,
// "saveToSentItems": true}, so the server files the copy in Sent Items.
json::Value graph_send_mail_json(GraphMessage built);

// [{"emailAddress": {"address", "name"}}] in list order; an absent name is
// written as "", the address unchanged.
json::Value graph_recipients_json(const std::vector<EmailAddress>& addresses);

}  // namespace qv::message
