// The message a compose window hands over for sending or for a draft. The
// send and draft commands read it from their JSON argument
// (app/commands/outgoing_message_args.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "message/email_address.hpp"

namespace qv::message {

struct OutgoingAttachment {
  std::string name;
  std::string mime_type;  // may be empty
  std::string data;       // standard base64, decoded only by the builders
  bool operator==(const OutgoingAttachment&) const = default;
};

struct OutgoingMessage {
  std::optional<EmailAddress> from;
  std::vector<EmailAddress> to;
  std::vector<EmailAddress> cc;
  std::vector<EmailAddress> bcc;
  std::string subject;
  std::string html;  // empty: a plain-text message
  std::string text;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::optional<std::string> reply_to_message_id;
  std::vector<OutgoingAttachment> attachments;
  bool operator==(const OutgoingMessage&) const = default;
};

}  // namespace qv::message
