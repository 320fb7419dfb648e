// The Internet message (RFC 5322 with MIME) of an outgoing message: the same
// bytes go to the SMTP server, into Sent, or into Drafts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "message/outgoing_message.hpp"

namespace qv::message {

// What the builder reads of the account record.
struct BuilderAccount {
  std::string email;
  std::string display_name;
};

// The SMTP envelope: reverse path and forward paths (To, then Cc, then Bcc).
struct Envelope {
  std::string from;
  std::vector<std::string> to;
};

struct BuiltMessage {
  std::string bytes;  // header block, empty line, body; CRLF line ends
  Envelope envelope;
  std::string message_id;  // with its angle brackets
};

// Values the builder draws from the system; tests fix them.
struct BuildEnvironment {
  std::optional<std::string> host_name;                      // default: the computer's name
  std::optional<std::chrono::system_clock::time_point> now;  // default: the clock
  // The Message-ID to give, with its angle brackets; default: a new one.
  // A draft save names it beforehand, so that it knows what to look for
  // when the server leaves the save unconfirmed.
  std::optional<std::string> message_id;
};

// `message.from` is the sender check's answer: none for the account's own
// address, else the alias sender. Every message gets a Message-ID, sends too,
// so that the copy filed in Sent is the message that was delivered. The Bcc
// header stays only in drafts. A send refuses an invalid recipient address;
// a draft keeps it as typed (`draft_mailbox`).
Result<BuiltMessage> build_mime_message(const BuilderAccount& account, const OutgoingMessage& message, bool draft,
                                        const BuildEnvironment& env = {});

// The attachment's bytes from its base64 text; fails with
// "Couldn't read the attachment {}".
Result<std::string> decode_attachment_data(const OutgoingAttachment& attachment);

// "<" + 36 letters or digits + "@" + host + ">".
std::string make_message_id(std::string_view host_name);
// The environment's Message-ID, else a new one for its host name (default:
// the computer's name).
std::string message_id_for(const BuildEnvironment& env);
// `n` characters drawn uniformly from A-Z, a-z, 0-9.
std::string random_alnum(size_t n);
// RFC 5322 date in UTC: "Sat, 12 Dec 2026 10:16:56 +0000".
std::string rfc5322_date(std::chrono::system_clock::time_point t);

}  // namespace qv::message
