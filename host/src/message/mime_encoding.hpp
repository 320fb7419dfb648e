// The encodings an outgoing Internet message uses beside base64
// (util/base64.hpp): quoted-printable, RFC 2047 encoded words, RFC 2231 parameter
// values, and the choice of a part's Content-Transfer-Encoding. Pure text
// functions, free of any I/O, so that a fuzz build can take them alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::message {

enum class TransferEncoding { SevenBit, QuotedPrintable, Base64 };
std::string_view transfer_encoding_name(TransferEncoding e);

// The encoding of a part's content. For text parts the content is looked at
// before its line breaks become CRLF. An attachment that is not all ASCII, or
// whose bytes a 7bit part could not carry unchanged, never goes as 7bit.
TransferEncoding choose_transfer_encoding(std::string_view content, bool attachment);

// Quoted-printable of RFC 2045 with lines of at most 76 characters. With
// `text_line_breaks` each CRLF is a line break of the text; otherwise every
// CR and LF byte is encoded, so binary content comes back byte for byte.
std::string quoted_printable_encode(std::string_view bytes, bool text_line_breaks);

// Every lone LF becomes CRLF; a lone CR stays as it is.
std::string to_crlf(std::string_view text);

// RFC 2047 "B" encoded words for UTF-8 text, never splitting a character,
// separated by CRLF SP (folding white space): each line that holds one at
// most 76 characters (RFC 2047 section 2), the first one counted from
// `column`, what its line holds before the first word ("Subject: "). A word
// that is not the last carries no base64 padding; where no whole characters
// allow that, it is a "Q" word.
std::string encode_words(std::string_view utf8, size_t column = 0);

// A display name as an RFC 5322 phrase: the plain words, a quoted string, or
// encoded words when the name holds non-ASCII or control characters, the
// first starting at `column` of its line; encoded words that fit whole on a
// line of their own but not after `column` start with a fold to the next.
std::string phrase(std::string_view name, size_t column = 0);

// An unstructured header value (Subject): as it is, folded at blanks, when it
// is printable ASCII that folds into lines short enough; otherwise encoded
// words. `name_len` is the length of "Name: " before the value.
std::string unstructured_value(std::string_view value, size_t name_len);

// A parameter `name` with its value: a quoted string when the value is
// printable ASCII and the parameter fits on one line, else RFC 2231 UTF-8
// percent-encoding split into numbered sections. Starts with "; " plus
// folding so it can be appended to a header value.
std::string mime_parameter(std::string_view name, std::string_view value);

// True when `s` is a media type "type/subtype" of RFC 2045 tokens, with
// optional parameters of tokens or quoted strings.
bool is_media_type(std::string_view s);

// An attachment's declared type as it may stand in a message: only the
// "type/subtype" of RFC 2045 tokens, in lower case, its parameters dropped
// (they would set the part's boundary or name), but for a text type its
// charset when that is a token: the charset its bytes are in. A composite type
// (multipart/*, message/*) would make the attachment's bytes parts of the
// message, so it, and anything that is no media type, becomes
// application/octet-stream.
std::string attachment_media_type(std::string_view declared);

// Text of a header field (a subject, a display name) with every control
// character (C0, DEL, C1) replaced by a space: line breaks and NULs typed
// or pasted into such a field are not meant as structure.
std::string header_text(std::string_view text);

// RFC 5322 atext (ASCII only).
bool is_atext(unsigned char c);

}  // namespace qv::message
