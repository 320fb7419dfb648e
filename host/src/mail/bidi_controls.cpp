#include "mail/bidi_controls.hpp"

namespace qv::mail {

namespace {

// The UTF-8 length of the control that ends `s`, or 0.
size_t control_at_end(std::string_view s) {
  auto byte = [&](size_t from_end) { return static_cast<unsigned char>(s[s.size() - from_end]); };
  if (s.size() >= 2 && byte(2) == 0xD8 && byte(1) == 0x9C) return 2;  // U+061C
  if (s.size() < 3 || byte(3) != 0xE2) return 0;
  const unsigned char b1 = byte(2), b2 = byte(1);
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F)) return 3;  // U+200E, U+200F
  if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 3;    // U+202A..U+202E
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;    // U+2066..U+2069
  return 0;
}

}  // namespace

// Checked at the end of what is kept, byte by byte: in text that is not
// valid UTF-8, removing one control can join the bytes around it into
// another ("\xE2" + U+202E + "\x80\xAE"), which must go too.
std::string without_bidi_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (size_t n = control_at_end(out)) out.resize(out.size() - n);
  }
  return out;
}

}  // namespace qv::mail
