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

// The preview rule: the encoding of `label` (UTF-8 when missing or unknown),
// overridden by a byte order mark (EF BB BF, FF FE, FE FF), which is removed.
std::string decode_bytes(std::string_view bytes, std::optional<std::string_view> label);

}  // namespace qv::mime
