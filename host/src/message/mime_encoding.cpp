#include "message/mime_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"

namespace qv::message {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7e; }
bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// RFC 2045 token character.
bool token_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return false;
    default:
      return true;
  }
}

// RFC 2231 attribute-char: what may stand unencoded in an extended value.
bool attribute_char(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t utf8_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 1;
}

}  // namespace

std::string_view transfer_encoding_name(TransferEncoding e) {
  switch (e) {
    case TransferEncoding::SevenBit:
      return "7bit";
    case TransferEncoding::QuotedPrintable:
      return "quoted-printable";
    case TransferEncoding::Base64:
      return "base64";
  }
  return "base64";
}

TransferEncoding choose_transfer_encoding(std::string_view content, bool attachment) {
  bool ascii = true;
  bool seven_bit = true;
  size_t line = 0;
  bool first_line = true;
  size_t outside = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(content[i]);
    if (c >= 0x80) ascii = false;
    if (!printable_ascii(c) && c != '\t') ++outside;
    if (c == '\n') {
      if (line > (first_line ? 75u : 74u)) seven_bit = false;
      // A bare LF in an attachment would reach the wire as a bare LF (SMTP
      // forbids it) and come back as CRLF: only CRLF pairs stay 7bit.
      if (attachment && (i == 0 || content[i - 1] != '\r')) seven_bit = false;
      first_line = false;
      line = 0;
      continue;
    }
    // NUL and a CR that does not end a line cannot travel in a 7bit body.
    if (c == 0) seven_bit = false;
    if (c == '\r' && (i + 1 == content.size() || content[i + 1] != '\n')) seven_bit = false;
    ++line;
  }
  if (line > (first_line ? 75u : 74u)) seven_bit = false;
  if (ascii && seven_bit) return TransferEncoding::SevenBit;
  if (attachment && !ascii) return TransferEncoding::Base64;
  if (outside > content.size() / 3) return TransferEncoding::Base64;
  return TransferEncoding::QuotedPrintable;
}

std::string quoted_printable_encode(std::string_view bytes, bool text_line_breaks) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  size_t col = 0;
  auto put = [&](std::string_view piece) {
    // A soft break keeps every line at most 76 characters, "=" included.
    if (col + piece.size() > 75) {
      out += "=\r\n";
      col = 0;
    }
    out += piece;
    col += piece.size();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (text_line_breaks && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      out += "\r\n";
      col = 0;
      ++i;
      continue;
    }
    const bool line_end = i + 1 == bytes.size() ||
                          (text_line_breaks && bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n');
    // Blanks are literal except before a line break, where transports may strip them.
    if ((c == ' ' || c == '\t') && !line_end) {
      char s[1] = {static_cast<char>(c)};
      put(std::string_view(s, 1));
    } else if (c >= 33 && c <= 126 && c != '=') {
      char s[1] = {static_cast<char>(c)};
      put(std::string_view(s, 1));
    } else {
      char s[3] = {'=', kHex[c >> 4], kHex[c & 15]};
      put(std::string_view(s, 3));
    }
  }
  return out;
}

std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

namespace {

// How many characters byte `c` takes in a "Q" word that may stand in a
// phrase (RFC 2047 section 5 (3): letters, digits and "!*+-/" as they are,
// a blank as "_", every other byte as "=" and two hexadecimal digits).
size_t q_width(unsigned char c) {
  const bool as_is = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
                     c == '*' || c == '+' || c == '-' || c == '/' || c == ' ';
  return as_is ? 1 : 3;
}

void append_q(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c == ' ') {
      out += '_';
    } else if (q_width(c) == 1) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string encode_words(std::string_view utf8, size_t column) {
  // RFC 2047 section 2: an encoded word is at most 75 characters, and a
  // line that holds one at most 76. "=?utf-8?B?" and "?=" take 12 of them,
  // and every 3 bytes of text 4 more.
  constexpr size_t kLine = 76, kWord = 75, kFrame = 12;
  const auto char_end = [&](size_t at) {
    return std::min(utf8.size(), at + utf8_len(static_cast<unsigned char>(utf8[at])));
  };
  std::string out;
  size_t col = column;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t room = std::min(kWord, col < kLine ? kLine - col : 0);
    const size_t text_room = room > kFrame ? room - kFrame : 0;
    const size_t max_bytes = text_room / 4 * 3;
    // Whole characters only: a word must not end inside one. A word that
    // is not the last ends on a multiple of 3 bytes, so that its base64
    // needs no padding: GMime (3.2) and readers like it decode adjacent
    // words by joining their base64 texts, and a padding inside the join
    // ends the text there. Of those ends, one next to a blank of the text
    // is taken first: readers that show the folding white space between two
    // words of a name as a blank (Python's email package does) then still
    // show every word of it whole.
    size_t end = i, aligned = i, at_blank = i;
    while (end < utf8.size()) {
      const size_t next = char_end(end);
      if (next - i > max_bytes) break;
      end = next;
      if ((end - i) % 3 == 0) {
        aligned = end;
        if (utf8[end - 1] == ' ' || (end < utf8.size() && utf8[end] == ' ')) at_blank = end;
      }
    }
    bool q = false;
    if (end < utf8.size()) {
      if (at_blank > i) {
        end = at_blank;
      } else if (aligned > i) {
        end = aligned;
      } else {
        // No whole characters within the room make a multiple of 3 bytes
        // (a letter and a blank before CJK text, for one): this word goes
        // as "Q", which no reader's joining can cut short.
        q = true;
        size_t width = 0, q_blank = i;
        end = i;
        while (end < utf8.size()) {
          const size_t next = char_end(end);
          size_t w = 0;
          for (size_t k = end; k < next; ++k) w += q_width(static_cast<unsigned char>(utf8[k]));
          if (width + w > text_room) break;
          width += w;
          end = next;
          if (utf8[end - 1] == ' ') q_blank = end;
        }
        if (end < utf8.size() && q_blank > i) end = q_blank;
      }
    }
    if (end == i) {
      // Not one character fits after what the line already holds: the
      // word starts the next line, where any character fits.
      out += "\r\n ";
      col = 1;
      continue;
    }
    const std::string_view text = utf8.substr(i, end - i);
    const size_t before = out.size();
    if (q) {
      out += "=?utf-8?Q?";
      append_q(out, text);
    } else {
      out += "=?utf-8?B?";
      out += base64_encode(text);
    }
    out += "?=";
    col += out.size() - before;
    i = end;
    if (i < utf8.size()) {
      out += "\r\n ";
      col = 1;
    }
  }
  return out;
}

std::string phrase(std::string_view raw_name, size_t column) {
  const std::string clean = header_text(raw_name);
  std::string_view name = clean;
  if (name.empty()) return {};
  bool plain = !name.empty();
  bool quotable = true;
  for (unsigned char c : name)
    if (c >= 0x80 || control(c)) quotable = false;
  // Text that looks like an encoded word, and blanks that are not single
  // separators, only survive readers as encoded words.
  if (name.find("=?") != std::string_view::npos) quotable = false;
  if (name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string_view::npos) quotable = false;
  // Plain words: atoms separated by single blanks.
  for (size_t i = 0; i < name.size() && plain; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ' ') {
      if (i == 0 || i + 1 == name.size() || name[i + 1] == ' ') plain = false;
    } else if (!is_atext(c)) {
      plain = false;
    }
  }
  if (quotable && plain && name.size() <= 70) return std::string(name);
  if (quotable && name.size() <= 66) {
    std::string q = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    q += '"';
    return q;
  }
  // A name that fits whole on a line of its own starts one rather than
  // being cut where the line ends: readers that show the folding white
  // space between two words of a name as a blank would show it cut.
  std::string words = encode_words(name, column);
  if (column > 1 && words.find("\r\n") != std::string::npos) {
    std::string alone = encode_words(name, 1);
    if (alone.find("\r\n") == std::string::npos) return "\r\n " + alone;
  }
  return words;
}

std::string unstructured_value(std::string_view raw_value, size_t name_len) {
  const std::string clean = header_text(raw_value);
  std::string_view value = clean;
  bool plain = value.find("=?") == std::string_view::npos;
  for (unsigned char c : value)
    if (!(printable_ascii(c) || c == '\t')) plain = false;
  if (plain) {
    // Fold before a blank once a line passes 78 characters.
    std::string out;
    size_t col = name_len;
    size_t longest = 0;
    size_t word_start = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
      if (i < value.size() && value[i] != ' ') continue;
      std::string_view word = value.substr(word_start, i - word_start);
      if (word_start > 0 && col + word.size() > 78 && col > 1) {
        out += "\r\n";
        col = 0;
      }
      out += word;
      col += word.size();
      longest = std::max(longest, col);
      word_start = i;
    }
    if (longest <= 998) return out;
  }
  return encode_words(value, name_len);
}

std::string mime_parameter(std::string_view name, std::string_view value) {
  bool quotable = true;
  for (unsigned char c : value)
    if (!printable_ascii(c)) quotable = false;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  if (quotable && name.size() + 1 + quoted.size() <= 76) return ";\r\n " + std::string(name) + "=" + quoted;

  std::string encoded;
  for (unsigned char c : value) {
    if (attribute_char(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  const std::string charset = "utf-8''";
  if (name.size() + 2 + charset.size() + encoded.size() <= 76)
    return ";\r\n " + std::string(name) + "*=" + charset + encoded;
  // RFC 2231 continuations: name*0*=utf-8''..., name*1*=..., never splitting a %XX.
  std::string out;
  size_t i = 0;
  int section = 0;
  while (i < encoded.size()) {
    std::string head = std::string(name) + "*" + std::to_string(section) + "*=";
    if (section == 0) head += charset;
    size_t room = head.size() < 70 ? 70 - head.size() : 4;
    size_t end = std::min(encoded.size(), i + room);
    if (end < encoded.size()) {
      if (end >= 1 && encoded[end - 1] == '%')
        end -= 1;
      else if (end >= 2 && encoded[end - 2] == '%')
        end -= 2;
    }
    out += ";\r\n " + head + encoded.substr(i, end - i);
    i = end;
    ++section;
  }
  return out;
}

std::string attachment_media_type(std::string_view s) {
  std::string fallback = "application/octet-stream";  // not const: returned by move
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  auto token = [&]() {
    size_t start = i;
    while (i < s.size() && token_char(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  };
  std::string type = text::to_lower_ascii(token());
  if (type.empty() || i >= s.size() || s[i] != '/') return fallback;
  ++i;
  std::string subtype = text::to_lower_ascii(token());
  if (subtype.empty()) return fallback;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] != ';') return fallback;
  if (type == "multipart" || type == "message") return fallback;
  std::string out = type + "/" + subtype;
  // A text attachment keeps the charset its bytes are in (a forward hands
  // on the original's bytes, which may be in any charset): the first
  // "charset" parameter, when its value is a token.
  if (type != "text") return out;
  while (i < s.size() && s[i] == ';') {
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const bool is_charset = text::iequals_ascii(token(), "charset");
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] != '=') return out;
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const bool quoted = i < s.size() && s[i] == '"';
    if (quoted) ++i;
    const std::string_view value = token();
    if (quoted) {
      if (i >= s.size() || s[i] != '"') return out;
      ++i;
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] != ';') return out;
    if (is_charset) return value.empty() ? out : out + "; charset=" + std::string(value);
  }
  return out;
}

std::string header_text(std::string_view in) { return text::controls_to_spaces(in); }

bool is_media_type(std::string_view s) {
  size_t i = 0;
  auto token = [&]() {
    size_t start = i;
    while (i < s.size() && token_char(static_cast<unsigned char>(s[i]))) ++i;
    return i > start;
  };
  auto ows = [&]() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  if (!token()) return false;
  if (i >= s.size() || s[i] != '/') return false;
  ++i;
  if (!token()) return false;
  ows();
  while (i < s.size()) {
    if (s[i] != ';') return false;
    ++i;
    ows();
    if (!token()) return false;
    if (i >= s.size() || s[i] != '=') return false;
    ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\') {
          if (i + 1 >= s.size() || !printable_ascii(static_cast<unsigned char>(s[i + 1]))) return false;
          i += 2;
          continue;
        }
        if (!printable_ascii(c)) return false;
        ++i;
      }
      if (!closed) return false;
    } else if (!token()) {
      return false;
    }
    ows();
  }
  return true;
}

// RFC 5322 atext.
bool is_atext(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace qv::message
