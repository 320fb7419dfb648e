// Received messages, parsed with GMime: header lookups (ASCII
// case-insensitive names, the last occurrence counts), decoded subject,
// address lists, date, message ids, the first plain-text and HTML bodies,
// and the attachment list whose positions are the attachment ids.
//
// A message list reads only the header fields of many messages, and
// building GMime's object tree for each costs far more than the fields
// themselves. So a header block of plain fields is read here directly, the
// way GMime splits it, and the MIME parse waits until a part or a body is
// first asked for. A ParsedMessage is therefore not for concurrent use,
// even through const methods.
//
// The attachment ids handed to the interface are positions in
// `attachments()`, and the attachment commands find a part again by parsing
// the same source afresh, so the walk that builds the list must stay
// deterministic and must not change between releases lightly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// GMime's and GLib's own struct tags, declared as their headers declare them.
typedef struct _GMimeMessage GMimeMessage;  // NOLINT(bugprone-reserved-identifier)
typedef struct _GMimeObject GMimeObject;    // NOLINT(bugprone-reserved-identifier)
typedef struct _GByteArray GByteArray;      // NOLINT(bugprone-reserved-identifier)
typedef struct _GMimeStream GMimeStream;    // NOLINT(bugprone-reserved-identifier)

namespace qv::mime {

class BoundEdits;
struct PartPlace;

// Initialises GMime once per process; every entry point below calls it.
void ensure_init();

struct Mailbox {
  std::optional<std::string> name;  // decoded display name, when present
  std::optional<std::string> addr;  // the address part, when present
};

struct DateTime {
  int year, month, day, hour, minute, second;
  int offset_minutes;  // east of UTC
};

// One MIME part of a parsed message (borrowed from its message).
class Part {
 public:
  // `edits`: what the header bounds changed in the bytes the parser read
  // (null for none), to hand out what was sent; `text_charset`: what raw
  // 8-bit names are read in (ParsedMessage::text_charset), null for none.
  // `place`: where an attached message lies in the parsed bytes (null for
  // any other part, or where that is not known).
  explicit Part(GMimeObject* obj, const BoundEdits* edits = nullptr,
                const std::optional<std::string>* text_charset = nullptr,
                std::shared_ptr<const PartPlace> place = nullptr)
      : obj_(obj), edits_(edits), text_charset_(text_charset), place_(std::move(place)) {}
  GMimeObject* object() const { return obj_; }

  bool has_content_type_header() const;
  // Lower-cased media type and subtype as the parser gives them; empty when
  // the header or the subtype is missing. A Content-Type of type "text" (or
  // none) without a subtype reads as text/plain (RFC 2045 section 5.2).
  std::string type() const;
  std::string subtype() const;
  // "type/subtype" in lower case; "octet-stream" stands in for a missing
  // subtype and a part without Content-Type is "application/octet-stream".
  std::string mime_type() const;
  std::optional<std::string> content_type_param(const char* name) const;
  std::optional<std::string> disposition() const;  // lower-cased type
  // Content-ID as written in the header (angle brackets included).
  std::optional<std::string> content_id() const;
  // Content-Disposition "filename", else Content-Type "name" (RFC 2231
  // through the charset table, RFC 2047 words and raw bytes as
  // decode_parameter_value reads them); none without either.
  std::optional<std::string> attachment_name() const;
  bool is_message() const;  // message/rfc822 (an embedded message)
  // The Subject of an embedded message (or of a message/rfc822 leaf, read
  // from its content before transfer decoding) as written, unfolded and
  // trimmed, RFC 2047 words not decoded: as an IMAP server's envelope
  // gives it. None for a message without one.
  std::optional<std::string> attached_subject() const;
  bool is_multipart() const;
  // The decoded contents: transfer encoding removed for a leaf part, the
  // whole source for an embedded message (its bytes as they stand in the
  // message, attached_message.hpp), empty for a multipart.
  std::string decoded_contents() const;
  // The contents as UTF-8 text, decoded with the part's charset.
  std::string text() const;

  // The part as a file the person saves, opens or forwards: the sender's
  // content exactly. A text part (text/*, or no Content-Type) that names
  // its charset and converts exactly (decode_text_exactly) is handed over
  // in UTF-8, labelled "utf-8"; any other text part as its sender's bytes,
  // labelled with the charset it names, if any: a guessed or lossy
  // conversion (no charset, a malformed byte, ISO-2022-KR's replacement)
  // would hand over what was never sent. Other parts are decoded_contents()
  // and have no label.
  struct FileContent {
    std::string data;
    std::optional<std::string> charset;  // what `data` is in, for a text part
  };
  FileContent file_content() const;
  // The label alone (file_content().charset); a text part that names no
  // charset is not decoded for it.
  std::optional<std::string> file_charset() const;

 private:
  GMimeObject* obj_;
  const BoundEdits* edits_;
  const std::optional<std::string>* text_charset_;
  std::shared_ptr<const PartPlace> place_;
};

class ParsedMessage {
 public:
  ~ParsedMessage();
  ParsedMessage(ParsedMessage&&) noexcept;
  ParsedMessage& operator=(ParsedMessage&&) noexcept;
  ParsedMessage(const ParsedMessage&) = delete;
  ParsedMessage& operator=(const ParsedMessage&) = delete;

  // Raw value of the last header of that name (text after the colon, folding
  // kept, the final line break removed), as the sender wrote it; none
  // without one. The message's
  // own fields: the Content-* fields belong to its MIME part (as in GMime).
  std::optional<std::string> header(std::string_view name) const;
  // Raw values of every header of that name, in message order.
  std::vector<std::string> headers(std::string_view name) const;

  // The charset that header bytes written raw in 8-bit, and no UTF-8, are
  // read in (header_bytes_in_charset): the one the message's text part
  // names (its plain-text body, else its HTML body), or the one the caller
  // set, which knows the text part when the message is a header section
  // alone (an IMAP summary reads it from BODYSTRUCTURE).
  std::optional<std::string> text_charset() const;
  void set_text_charset(std::optional<std::string> charset);

  std::optional<std::string> subject() const;  // decoded
  // Address lists of the last header of the name, groups flattened into
  // their members.
  std::vector<Mailbox> addresses(std::string_view header_name) const;
  std::optional<DateTime> date() const;
  std::optional<std::string> message_id() const;  // without angle brackets
  std::vector<std::string> in_reply_to() const;
  std::vector<std::string> references() const;

  // The first plain-text body, or the parser's text rendering of the HTML
  // body; the first HTML body, and none for a message without one. A
  // plain-text message has no HTML rendering: the reader shows it as the
  // text it is, with its spacing and its quote levels, which an HTML
  // rendering (escaped lines joined by line breaks) loses.
  std::optional<std::string> text_body() const;
  std::optional<std::string> html_body() const;
  // Both of them at once: each body part decoded once, and a missing text
  // rendered once from the HTML (a body may be megabytes).
  struct Bodies {
    std::optional<std::string> text;
    std::optional<std::string> html;
  };
  Bodies bodies() const;
  bool has_text_part() const {
    build();
    return text_part_.has_value();
  }

  // The HTML body's bytes where they lie in a source the message took over
  // (parse_message_in_place), when they are the body as they stand: no
  // transfer encoding, and read as UTF-8 by the charset rules of the body
  // text. None otherwise.
  std::optional<std::string_view> html_body_in_source() const;
  // Ends the message and hands over its source buffer holding only `range`
  // (a range of html_body_in_source()): a body of megabytes moved down in
  // place rather than copied. The message is empty afterwards.
  std::string take_source_range(std::string_view range) &&;

  // Every part in tree order (root first, depth first; embedded messages
  // are single parts and not entered).
  const std::vector<Part>& parts() const {
    build();
    return parts_;
  }
  // Indexes into parts(): the attachment list.
  const std::vector<size_t>& attachments() const {
    build();
    return attachments_;
  }
  const Part& root() const { return parts().front(); }
  // Where parts()[part] lies in the message: its IMAP section (RFC 3501
  // section 6.4.5), the numbers of the path to it joined by "." ("1" for
  // the part of a message that is a single part; empty for a multipart at
  // the top), as a server's BODYSTRUCTURE numbers the same part.
  std::string place(size_t part) const;

 private:
  // One header field where it lies in the source: offsets of its name and
  // of its raw value (line breaks included).
  struct Field {
    uint32_t name_at, name_len, value_at, value_len;
  };
  // The message's own fields of a header block GMime would split the same
  // way; none for a block of any other shape (the MIME parse reads it).
  static std::optional<std::vector<Field>> index_fields(std::string_view block);

  friend std::optional<ParsedMessage> parse_message(std::string_view bytes);
  friend std::optional<ParsedMessage> parse_message_in_place(std::string&& bytes);
  ParsedMessage(GMimeMessage* m, GMimeStream* stream, BoundEdits edits);
  ParsedMessage(std::string source, std::vector<Field> fields);
  // The MIME parse of a message read lazily, on first need.
  void build() const;
  void walk() const;
  void release();

  mutable GMimeMessage* msg_ = nullptr;
  // The stream the parser read (held, so its bytes stay where the parts'
  // places point), and those bytes.
  mutable GMimeStream* stream_ = nullptr;
  std::string_view parsed_source() const;
  // What the header bounds changed in the bytes GMime parsed (see
  // header_bounds.hpp); held apart so that parts may point at it.
  mutable std::shared_ptr<const BoundEdits> edits_;
  // A message read lazily: its bytes, whose header fields answer every
  // header lookup, and whether GMime has parsed them yet.
  std::string lazy_source_;
  std::vector<Field> fields_;
  bool indexed_ = false;
  mutable bool built_ = true;
  // A large source handed over by the caller: GMime reads it in place
  // through `borrowed_`, so it lives as long as the message.
  std::string source_;
  GByteArray* borrowed_ = nullptr;
  mutable std::vector<Part> parts_;
  // For each part, the multipart it is in (its index in parts_) and its
  // number there: the tree, to tell a part's place.
  struct Link {
    static constexpr size_t kRoot = static_cast<size_t>(-1);
    size_t parent;
    uint32_t number;
  };
  mutable std::vector<Link> links_;
  mutable std::vector<size_t> attachments_;
  mutable std::optional<size_t> text_part_;
  mutable std::optional<size_t> html_part_;
  // text_charset(), held apart so that parts may point at it.
  std::shared_ptr<std::optional<std::string>> text_charset_ = std::make_shared<std::optional<std::string>>();
  bool text_charset_given_ = false;
};

// Parses RFC 5322 bytes, a bare header section as well as a whole message.
// Bytes without a header block are a body without headers; a header block
// that runs into the body without an empty line ends at the first line that
// is no header field; whatever else the parser refuses opens as a body
// without headers. None only for empty input.
std::optional<ParsedMessage> parse_message(std::string_view bytes);
// The same, taking over the bytes: a large source is parsed in place
// instead of copied.
std::optional<ParsedMessage> parse_message_in_place(std::string&& bytes);

// A media type ("type/subtype") with the charset its data is in, as a
// Content-Type value: "text/plain; charset=ISO-2022-KR". A charset that is
// no RFC 2045 token (it could not be written back unquoted) is left out.
std::string media_type_with_charset(std::string media_type, const std::optional<std::string>& charset);
// The charset parameter of a Content-Type value; none without one.
std::optional<std::string> content_type_charset(std::string_view value);

// RFC 2047 encoded words decoded with their charsets; text without "=?" is
// returned unchanged.
std::string decode_encoded_words(std::string_view text);

// A parameter's value as written (a file name): bytes that are no UTF-8
// read in the message's text charset when there is one
// (header_bytes_in_charset), else replaced; RFC 2047 words decoded as a
// subject's. The one reading of a name, whether the list found it in a
// server's BODYSTRUCTURE or the reader in the part's own header.
std::string decode_parameter_value(std::string_view value,
                                   const std::optional<std::string>& text_charset = std::nullopt);

// Plain text of an HTML document (the parser's rendering): block elements
// become line breaks, style/script/head content is dropped, entities decoded.
std::string html_to_text(std::string_view html);
// HTML of a plain text: escaped, line breaks kept.
std::string text_to_html(std::string_view text);

}  // namespace qv::mime
