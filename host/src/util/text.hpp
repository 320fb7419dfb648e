// Text helpers shared by every area.
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

// Removes, at both ends, the characters of the Unicode White_Space property.
std::string_view trim_unicode_ws(std::string_view s);
bool is_blank(std::string_view s);

// True when `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// Replaces ill-formed UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& s, char32_t cp);

std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace qv::text
