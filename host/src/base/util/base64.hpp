// Base64 (RFC 4648 section 4): the standard alphabet with "=" padding, the
// RFC 2045 line form, strict reading, and the URL alphabet of section 5.
// Pure, so fuzz builds can take it alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// No line breaks.
std::string base64_encode(std::string_view bytes);
// The same, broken into CRLF-terminated lines of 76 characters.
std::string base64_encode_lines(std::string_view bytes);
// Strict reading: the standard alphabet, padding where the length needs it,
// no white space, zero bits left over. None when the text breaks a rule.
std::optional<std::string> base64_decode_strict(std::string_view text);
// The URL and file name alphabet ("-" and "_"), without padding.
std::string base64url_encode(std::string_view bytes);

}  // namespace qv
