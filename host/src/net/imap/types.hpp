// The IMAP response data model: what the response parser produces and what
// the session engine hands to the mail operations. Plain values only; no
// Asio, no I/O, so the parser and its fuzz target compile alone.
//
// Conventions:
//  - `std::optional<std::string>` stands for an nstring: NIL is nullopt.
//  - Strings are raw bytes as the server sent them (quoted strings unescaped,
//    literals verbatim); nothing is decoded (no RFC 2047, no modified UTF-7).
//  - Atoms that name things (FETCH item names, response codes, statuses) are
//    kept in the server's case; compare them with `iequals`.
//  - Sequence and UID sets are kept as ranges and never expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::net::imap {

// ASCII case-insensitive comparison, the rule for IMAP atoms.
bool iequals(std::string_view a, std::string_view b);

// One range of a sequence set. `*` is kept as UINT32_MAX ("the largest
// number in use"); `lo` <= `hi` after parsing (RFC 3501: "2:4" and "4:2" are
// the same set).
struct SeqRange {
  uint32_t lo = 0;
  uint32_t hi = 0;
  bool operator==(const SeqRange&) const = default;
};
inline constexpr uint32_t kSeqStar = UINT32_MAX;

// A sequence set as ranges, in the order given. Never expanded into numbers:
// "1:4294967295" is one range.
struct SeqSet {
  std::vector<SeqRange> ranges;
  bool contains(uint32_t n) const;
  bool operator==(const SeqSet&) const = default;
};

// RFC 3501 address structure: (name adl mailbox host), each an nstring.
struct Address {
  std::optional<std::string> name;
  std::optional<std::string> adl;
  std::optional<std::string> mailbox;
  std::optional<std::string> host;
  bool operator==(const Address&) const = default;
};

// ENVELOPE: a NIL address list is an empty vector.
struct Envelope {
  std::optional<std::string> date;
  std::optional<std::string> subject;
  std::vector<Address> from;
  std::vector<Address> sender;
  std::vector<Address> reply_to;
  std::vector<Address> to;
  std::vector<Address> cc;
  std::vector<Address> bcc;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> message_id;
  bool operator==(const Envelope&) const = default;
};

// Attribute/value pairs of body-fld-param, in server order.
using Params = std::vector<std::pair<std::string, std::string>>;

// body-fld-dsp: ("attachment" ("filename" "a.pdf")), or absent for NIL.
struct Disposition {
  std::string type;
  Params params;
  bool operator==(const Disposition&) const = default;
};

// BODYSTRUCTURE (or BODY) of one part, recursively.
//  - A multipart has `parts` (at least one), `type` "multipart", `subtype`
//    as sent, and only `params`, `disposition`, `language`, `location` of
//    the extension data.
//  - A message/rfc822 part carries the inner `envelope` and exactly one
//    entry in `parts` (the inner message's body) plus `lines`.
//  - A text/* part carries `lines`.
// Extension data is optional and may stop at any point; missing items are
// nullopt / empty.
struct BodyStructure {
  std::string type;     // "TEXT", "multipart", ... as sent
  std::string subtype;  // "PLAIN", "mixed", ...
  Params params;
  std::optional<std::string> id;
  std::optional<std::string> description;
  std::string encoding;  // body-fld-enc, as sent ("7BIT", "BASE64", ...)
  uint32_t size = 0;     // body-fld-octets
  std::optional<uint32_t> lines;
  std::shared_ptr<Envelope> envelope;  // message/rfc822 only
  std::vector<BodyStructure> parts;    // multipart children, or the rfc822 inner body
  // Extension data.
  std::optional<std::string> md5;
  std::optional<Disposition> disposition;
  std::vector<std::string> language;
  std::optional<std::string> location;
  bool has_extension = false;  // any extension data was present

  bool is_multipart() const { return iequals(type, "multipart"); }
  bool is_message_rfc822() const {
    return iequals(type, "message") && (iequals(subtype, "rfc822") || iequals(subtype, "global"));
  }
  // The value of a parameter by name (case-insensitive), if present.
  const std::string* param(std::string_view name) const;
};

// BODY[section]<origin> (or BINARY[...], RFC822, RFC822.HEADER, RFC822.TEXT)
// as returned in a FETCH response. `section` is the text between the
// brackets, as sent ("", "1.2", "HEADER.FIELDS (FROM TO)", "1.MIME"). For
// RFC822 / RFC822.HEADER / RFC822.TEXT the item name is kept in `item` and
// `section` is "", "HEADER", "TEXT".
struct BodySection {
  std::string item;  // "BODY", "BINARY", "RFC822", "RFC822.HEADER", "RFC822.TEXT"
  std::string section;
  std::optional<uint32_t> origin;   // the <origin> of a partial fetch
  std::optional<std::string> data;  // NIL is nullopt
  bool operator==(const BodySection&) const = default;
};

// One FETCH response: the sequence number and the items present.
struct FetchData {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  std::optional<std::vector<std::string>> flags;
  std::optional<std::string> internal_date;
  std::optional<uint64_t> rfc822_size;
  std::optional<uint64_t> modseq;
  std::optional<Envelope> envelope;
  std::optional<BodyStructure> body_structure;  // BODYSTRUCTURE or BODY (no brackets)
  std::vector<BodySection> sections;
  std::vector<std::string> unknown_items;  // names of items we skipped
  // A response read in part (see `salvage_fetch`): the names of the items
  // whose values could not be read, and whether everything after the last
  // item read was lost.
  std::vector<std::string> unreadable_items;
  bool rest_unreadable = false;
  bool damaged() const { return rest_unreadable || !unreadable_items.empty(); }

  // The first section whose `section` text matches (case-insensitively).
  const BodySection* section(std::string_view spec, std::string_view item = "BODY") const;
};

// LIST / LSUB: attributes as sent (e.g. "\\HasNoChildren", "\\Sent").
struct ListEntry {
  std::vector<std::string> attributes;
  std::optional<char> delimiter;  // NIL: flat namespace
  std::string name;               // raw mailbox name (modified UTF-7 untouched)
  bool has_attribute(std::string_view a) const;
  bool operator==(const ListEntry&) const = default;
};

// STATUS mailbox (items): every known item as a number; names as sent.
struct StatusData {
  std::string mailbox;
  std::vector<std::pair<std::string, uint64_t>> items;
  std::optional<uint64_t> get(std::string_view name) const;
};

// A response code: [ALERT], [UIDNEXT 12], [APPENDUID 38505 3955], ...
struct ResponseCode {
  enum class Kind {
    Other,
    Alert,
    AuthenticationFailed,
    BadCharset,
    Capability,
    Parse,
    PermanentFlags,
    ReadOnly,
    ReadWrite,
    TryCreate,
    UidNext,
    UidValidity,
    Unseen,
    HighestModSeq,
    AppendUid,
    CopyUid,
  };
  Kind kind = Kind::Other;
  std::string name;                // atom as sent
  std::string raw;                 // everything after the atom up to "]", as sent
  std::optional<uint64_t> number;  // UIDNEXT, UIDVALIDITY, UNSEEN, HIGHESTMODSEQ, APPENDUID/COPYUID validity
  std::vector<std::string> list;   // CAPABILITY atoms, PERMANENTFLAGS flags, BADCHARSET charsets
  SeqSet source_uids;              // COPYUID source set
  SeqSet dest_uids;                // APPENDUID / COPYUID destination set
};

enum class Status { Ok, No, Bad, PreAuth, Bye };

// resp-text: an optional code and the human-readable text.
struct StatusText {
  Status status = Status::Ok;
  std::optional<ResponseCode> code;
  std::string text;
};

// The untagged responses we understand; anything else is `OtherData`.
struct CapabilityData {
  std::vector<std::string> caps;
};
struct ExistsData {
  uint32_t n = 0;
};
struct RecentData {
  uint32_t n = 0;
};
struct ExpungeData {
  uint32_t seq = 0;
};
struct FlagsData {
  std::vector<std::string> flags;
};
struct SearchData {
  std::vector<uint32_t> ids;
  std::optional<uint64_t> modseq;
};
struct EnabledData {
  std::vector<std::string> caps;
};
struct VanishedData {
  bool earlier = false;
  SeqSet uids;
};
struct OtherData {
  std::string name;  // the atom after "* " (or after the number)
  std::string rest;  // the rest of the response, raw (literals included)
};
struct LsubEntry : ListEntry {};

using UntaggedData = std::variant<StatusText, CapabilityData, ExistsData, RecentData, ExpungeData, FetchData, ListEntry,
                                  LsubEntry, StatusData, SearchData, FlagsData, EnabledData, VanishedData, OtherData>;

struct Untagged {
  UntaggedData data;
};

struct Tagged {
  std::string tag;
  StatusText status;
};

// "+ text" or "+ base64": the text after "+ " as sent (may be empty).
struct Continuation {
  std::string text;
};

using Response = std::variant<Tagged, Untagged, Continuation>;

}  // namespace qv::net::imap
