#include "base/util/text.hpp"

#include <cstdint>
#include <cstring>

namespace qv::text {
namespace {

// Decodes the UTF-8 sequence that starts at s[i] and answers its length, or
// 0 when it is ill-formed; then `bad` (when given) is the length of the
// maximal subpart there, the longest start of a well-formed sequence and at
// least one byte, which the Unicode Standard (ch. 3, "U+FFFD Substitution of
// Maximal Subparts") replaces by one U+FFFD. The well-formed sequences are
// those of its Table 3-7: the second byte's range depends on the first (so
// that no overlong form, surrogate or value past U+10FFFF passes), and every
// later byte is 80..BF.
size_t decode(std::string_view s, size_t i, char32_t& out, size_t* bad = nullptr) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    if (bad) *bad = 1;
    return 0;
  }
  size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const uint8_t d = b(i + k);
    if (d < lo || d > hi) break;
    cp = (cp << 6) | (d & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  if (k < len) {
    if (bad) *bad = k;
    return 0;
  }
  out = cp;
  return len;
}

// Length of the UTF-8 sequence that ends at s[end-1], 0 when none.
size_t decode_back(std::string_view s, size_t end, char32_t& out) {
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    size_t start = end - len;
    if ((static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) continue;
    return decode(s, start, out) == len ? len : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_ws(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    char32_t c;
    size_t n = decode(s, b, c);
    if (n == 0 || !is_white_space(c)) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    char32_t c;
    size_t n = decode_back(s, e, c);
    if (n == 0 || !is_white_space(c)) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trim_unicode_ws(s).empty(); }

// The end of the run of ASCII bytes that starts at `i`, eight bytes at a
// time: mail bodies are mostly ASCII, and a message may be megabytes.
static size_t ascii_run_end(std::string_view s, size_t i) {
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    i = ascii_run_end(s, i);
    if (i == s.size()) break;
    char32_t c;
    size_t n = decode(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t ascii_end = ascii_run_end(s, i);
    out.append(s.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == s.size()) break;
    char32_t c;
    size_t bad = 1;
    size_t n = decode(s, i, c, &bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string clip(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  size_t end = max_bytes;
  // Back up over continuation bytes so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "\xE2\x80\xA6";
}

std::string controls_to_spaces(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < in.size() && static_cast<unsigned char>(in[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(in[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080..U+009F
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void append_utf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr char32_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

bool is_direction_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= kLri && c <= kPdi); }

bool is_paragraph_end(char32_t c) {
  return c == '\n' || c == '\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

// Letters written right to left (Hebrew, Arabic and the other scripts of
// their blocks, their presentation forms, the right-to-left and Arabic
// marks) and the Arabic digits.
bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

std::string in_sentence(std::string_view s) {
  bool needed = false;
  for (size_t i = 0; i < s.size() && !needed;) {
    char32_t c;
    size_t n = decode(s, i, c);
    needed = n != 0 && (is_direction_control(c) || is_paragraph_end(c) || is_right_to_left(c));
    i += n == 0 ? 1 : n;
  }
  if (!needed) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  append_utf8(out, kFsi);
  size_t open = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = decode(s, i, c);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    if (c == kLri || c == kRli || c == kFsi) {
      ++open;
    } else if (c == kPdi) {
      if (open == 0) {
        i += n;
        continue;
      }
      --open;
    }
    if (is_paragraph_end(c))
      out += ' ';
    else
      out.append(s.substr(i, n));
    i += n;
  }
  for (; open > 0; --open) append_utf8(out, kPdi);
  append_utf8(out, kPdi);
  return out;
}

std::vector<std::string_view> split_unicode_ws(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = decode(s, i, c);
    if (n != 0 && is_white_space(c)) {
      if (start != std::string_view::npos) pieces.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n == 0 ? 1 : n;
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qv::text
