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

// Replaces ill-formed UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& s, char32_t cp);

// The pieces of `s` between runs of White_Space characters; bytes that are
// not well-formed UTF-8 count as part of a piece.
std::vector<std::string_view> split_unicode_ws(std::string_view s);

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(char c);

std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace qv::text
