// The message a compose window hands over, as the send and draft commands
// read it from their JSON argument.
//
// Reading follows one rule set for the message, its attachments and its
// addresses: an object's known keys are read in ascending byte order of the
// keys (so of several wrong values the smallest key is reported), unknown
// keys are skipped unseen, then the first missing required field in
// declaration order is reported; an array is taken as the fields in order.
#pragma once

#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "message/outgoing_message.hpp"

namespace qv::commands {

Expected<message::EmailAddress, std::string> read_email_address(const json::Value& v);
Expected<std::vector<message::EmailAddress>, std::string> read_email_address_list(const json::Value& v);
Expected<message::OutgoingAttachment, std::string> read_outgoing_attachment(const json::Value& v);
Expected<message::OutgoingMessage, std::string> read_outgoing_message(const json::Value& v);
// Writes the three records these readers read into `inputs` (each field's
// shape, {"optional": …} where it may be absent); answers "OutgoingMessage".
json::Value outgoing_message_shape(json::Value& inputs);

}  // namespace qv::commands

namespace qv::json {
template <>
struct FromJson<message::OutgoingMessage> {
  static Expected<message::OutgoingMessage, std::string> read(const Value& v) {
    return commands::read_outgoing_message(v);
  }
  static Value shape(Value& inputs) { return commands::outgoing_message_shape(inputs); }
};
}  // namespace qv::json
