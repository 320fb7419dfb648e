// Text helpers shared by every area.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

// A character of the Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes, at both ends, the characters of the Unicode White_Space property.
std::string_view trim_unicode_ws(std::string_view s);
bool is_blank(std::string_view s);

// True when `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// Replaces ill-formed UTF-8 with U+FFFD: one for each maximal ill-formed
// subpart, as the Unicode Standard recommends (a 3-byte character cut after
// 2 bytes gives one, a surrogate's 3 bytes give three).
std::string to_valid_utf8(std::string_view s);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& s, char32_t cp);

// The pieces of `s` between runs of White_Space characters; bytes that are
// not well-formed UTF-8 count as part of a piece.
std::vector<std::string_view> split_unicode_ws(std::string_view s);

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(char c);

// Outside input quoted in an error text: at most `max_bytes` bytes of it,
// cut at a character boundary and followed by "…" when it was longer, so
// that a huge argument never comes back as a huge error.
inline constexpr size_t kClipBytes = 64;
std::string clip(std::string_view s, size_t max_bytes = kClipBytes);

// Every control character (C0, DEL and, in UTF-8, C1) replaced by a space.
std::string controls_to_spaces(std::string_view s);

std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace qv::text
