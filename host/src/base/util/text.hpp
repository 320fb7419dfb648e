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

// Outside text (a window's title, a sender's name, a server's words) as
// it goes into one of the app's own sentences, written as the interface's
// `in_sentence` writes it. Text holding a direction control, a paragraph
// end or a right-to-left letter goes inside an isolate of its own (FSI ...
// PDI): an override it leaves open ends there, and its letters neither take
// the sentence's neutral characters and digits into their run nor decide
// the direction of a paragraph that begins with them (UAX #9, P2; GTK's
// labels and the desktop's notifications take it from the first letter).
// Inside, a PDI that would close the isolate early is dropped, isolates it
// leaves open are closed, and a paragraph end is a space. Any other text,
// and bytes that are not UTF-8, stay as they are.
std::string in_sentence(std::string_view s);

// Every control character (C0, DEL and, in UTF-8, C1) replaced by a space.
std::string controls_to_spaces(std::string_view s);

std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace qv::text
