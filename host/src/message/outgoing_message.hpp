// The message a compose window hands over for sending or for a draft, and
// its reading from the command's JSON argument.
//
// Reading follows one rule set for the message, its attachments and its
// addresses: an object's known keys are read in ascending byte order of the
// keys (so of several wrong values the smallest key is reported), unknown
// keys are skipped unseen, then the first missing required field in
// declaration order is reported; an array is taken as the fields in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "message/email_address.hpp"

namespace qv::send {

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

// The readers, also usable on their own (an account change reads its
// aliases with read_email_address_list).
Expected<EmailAddress, std::string> read_email_address(const json::Value& v);
Expected<std::vector<EmailAddress>, std::string> read_email_address_list(const json::Value& v);
Expected<OutgoingAttachment, std::string> read_outgoing_attachment(const json::Value& v);
Expected<OutgoingMessage, std::string> read_outgoing_message(const json::Value& v);

}  // namespace qv::send

namespace qv::json {
template <>
struct FromJson<send::OutgoingMessage> {
  static Expected<send::OutgoingMessage, std::string> read(const Value& v) { return send::read_outgoing_message(v); }
};
template <>
struct FromJson<send::OutgoingAttachment> {
  static Expected<send::OutgoingAttachment, std::string> read(const Value& v) {
    return send::read_outgoing_attachment(v);
  }
};
template <>
struct FromJson<send::EmailAddress> {
  static Expected<send::EmailAddress, std::string> read(const Value& v) { return send::read_email_address(v); }
};
}  // namespace qv::json
