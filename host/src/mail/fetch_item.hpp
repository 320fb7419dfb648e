// One message as an IMAP FETCH response delivers it, in IMAP's own data
// model (RFC 3501 section 7.4.2), so that the protocol client's parsed
// response converts to it member by member. The summary builder works on
// this, never on the protocol client's types.
//
// IMAP strings are bytes: texts here are kept exactly as the server sent
// them (they need not be UTF-8). NIL is an absent optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::mail {

// One address of an envelope: (name adl mailbox host).
struct ImapAddress {
  std::optional<std::string> name;
  std::optional<std::string> adl;
  std::optional<std::string> mailbox;
  std::optional<std::string> host;
};

struct Envelope {
  std::optional<std::string> date;
  std::optional<std::string> subject;
  std::vector<ImapAddress> from, sender, reply_to, to, cc, bcc;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> message_id;
};

struct BodyParam {
  std::string key;
  std::string value;
};
// NIL parameter lists are absent, not empty.
using BodyParams = std::optional<std::vector<BodyParam>>;

struct BodyDisposition {
  std::string type;
  BodyParams params;
};

// One node of a BODYSTRUCTURE.
struct BodyPart {
  enum class Kind {
    Basic,      // any single part that is neither text nor message/rfc822
    Text,       // media type "text": also carries `lines`
    Message,    // message/rfc822: also carries `envelope`, the embedded body in `children[0]`, `lines`
    Multipart,  // `subtype` and `children`; `type` is "multipart"
  };
  Kind kind = Kind::Basic;
  std::string type;     // as sent (case not normalised)
  std::string subtype;  // as sent
  BodyParams params;    // body parameters (multipart: the extension parameters)
  std::optional<std::string> id;
  std::optional<std::string> description;
  std::string encoding;  // Content-Transfer-Encoding as sent
  uint32_t size = 0;     // octets
  std::optional<uint32_t> lines;
  std::optional<std::string> md5;
  std::optional<BodyDisposition> disposition;
  std::optional<std::vector<std::string>> language;
  std::optional<std::string> location;
  std::optional<Envelope> envelope;  // Message only
  std::vector<BodyPart> children;    // Multipart: the parts; Message: the embedded body
};

// One FETCH response item of the summary fetch:
// (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER]).
struct FetchItem {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  // Flags as the client reports them: system flags in their standard
  // spelling with the backslash ("\\Seen", "\\Flagged"), keywords as sent.
  std::vector<std::string> flags;
  std::optional<std::string> internal_date;  // "01-Jul-2024 10:00:00 +0000"
  std::optional<uint32_t> rfc822_size;
  std::optional<Envelope> envelope;
  std::optional<BodyPart> body_structure;
  std::optional<std::string> header;  // RFC822.HEADER or BODY[HEADER]
};

enum class TransferEncoding { Base64, QuotedPrintable, Other };

// How the preview part of a message is encoded.
struct PreviewPart {
  bool is_html = false;
  TransferEncoding encoding = TransferEncoding::Other;
  std::optional<std::string> charset;
  std::vector<uint32_t> path;  // part numbers from the root; [1] for a single-part message
};

// What the listing hands the summary builder for a whole page.
struct PreviewContext {
  std::unordered_map<uint32_t, PreviewPart> parts;  // UID -> preview part
  std::unordered_map<uint32_t, std::string> bytes;  // UID -> BODY[section]<0.n> bytes
  std::string folder_id;
};

}  // namespace qv::mail
