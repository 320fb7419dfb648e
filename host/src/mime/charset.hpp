// Charset decoding after the WHATWG Encoding Standard: label lookup, byte
// order mark sniffing, and U+FFFD for malformed input. Mail charsets are
// named by labels ("latin1", "ks_c_5601-1987", "x-sjis"); the standard's
// table maps them to the decoders browsers use, which is what senders test
// their mail with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::mime {

// The encoding's canonical name ("UTF-8", "windows-1252", "Shift_JIS", ...)
// for a label, trimmed of ASCII white space and compared case-insensitively;
// none for an unknown label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes `bytes` with the named encoding (a canonical name from
// encoding_for_label) into UTF-8. Malformed input becomes U+FFFD. Never fails.
std::string decode_with_encoding(std::string_view bytes, std::string_view encoding);

// Every reading of a part's bytes below lets a byte order mark decide
// before the label (EF BB BF UTF-8, FF FE UTF-16LE, FE FF UTF-16BE), and
// reads the label "UTF-16" without one as big-endian (RFC 2781).
//
// The text reading of a mail part with the charset `label`. Mail often
// names the wrong charset: US-ASCII or Latin-1 over UTF-8 bytes, UTF-8 over
// Latin-1 bytes. Bytes that are valid UTF-8 under an ASCII/Latin-1 label
// (or none) are read as UTF-8, and bytes that are not valid UTF-8 under a
// UTF-8 label (or none) as windows-1252, which is how such mail renders in
// other clients.
std::string decode_text(std::string bytes, const std::optional<std::string>& label);
// Whether decode_text hands the bytes back as they are (valid UTF-8 read as
// UTF-8): a body of megabytes is then not copied.
bool reads_as_itself(std::string_view bytes, const std::optional<std::string>& label);
// decode_text's reading when it is exact: the label names a known charset
// and every byte converts in it (or the bytes read as themselves); none
// when the reading would lose or guess anything (a byte sequence that is
// malformed in the charset, UTF-8 bytes that are not, a charset the
// Encoding Standard only replaces such as ISO-2022-KR).
std::optional<std::string> decode_text_exactly(std::string_view bytes, const std::string& label);

// The preview rule: the encoding of `label` (UTF-8 when missing or unknown),
// overridden by a byte order mark (EF BB BF, FF FE, FE FF), which is removed.
std::string decode_bytes(std::string_view bytes, std::optional<std::string_view> label);

// Bytes of an encoded word or of an RFC 2231 value, in the charset `label`
// names by the same rules as a part's (a byte order mark first, "UTF-16"
// big-endian), malformed input as U+FFFD; none for a label the table does
// not know, and for one it only replaces (ISO-2022-KR, the MIME charset of
// RFC 1557 Korean mail: the system converter still reads a header in it).
std::optional<std::string> decode_labelled(std::string_view bytes, std::string_view label);

// Bytes in a charset the table has no reading for (decode_labelled gave
// none), read by the system converter under the label as written, as
// GMime reads such an encoded word; none when the converter does not know
// the label either.
std::optional<std::string> decode_with_system_converter(std::string_view bytes, std::string_view label);

// Raw header bytes (a Subject, a name or a file name written in 8-bit
// without encoded words) that are no UTF-8, read in the charset `label`
// names: the charset of the message's text part, which is what the
// sender's program writes its raw headers in. None when the bytes are
// valid UTF-8 (RFC 6532), or when the label names no charset the table
// knows that keeps ASCII as ASCII (the header's own structure): the
// reader's other guesses then stand.
std::optional<std::string> header_bytes_in_charset(std::string_view raw, const std::optional<std::string>& label);

}  // namespace qv::mime
