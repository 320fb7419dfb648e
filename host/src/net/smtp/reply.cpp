/*
 * Reads SMTP replies out of a receive buffer without taking it over. parse_reply walks the buffer
 * line by line up to each LF, checks every line's code and separator, and returns Complete with
 * the bytes it used, Incomplete while the last line has not arrived, or Malformed. The enhanced
 * code comes from the first line's text. parse_ehlo_extensions splits an already parsed EHLO reply
 * into keywords and parameters. Bytes after `consumed` belong to the next reply, so the caller
 * keeps them.
 */
#include "net/smtp/reply.hpp"

namespace qv::net::smtp {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// reply-code = %x32-35 %x30-35 %x30-39
bool reply_code(std::string_view line, int& code) {
  // The first digit must be 2 to 5, the second 0 to 5, and the third any digit. "250" gives 250,
  // while "199" and "260" are rejected.
  if (line.size() < 3) return false;
  if (line[0] < '2' || line[0] > '5') return false;
  if (line[1] < '0' || line[1] > '5') return false;
  if (!digit(line[2])) return false;
  code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  return true;
}

// 1*3DIGIT without a leading-zero rule: enhanced code parts.
bool number(std::string_view s, size_t& i, int& out) {
  size_t start = i;
  int v = 0;
  while (i < s.size() && digit(s[i]) && i - start < 3) v = v * 10 + (s[i++] - '0');
  if (i == start) return false;
  if (i < s.size() && digit(s[i])) return false;  // more than three digits
  out = v;
  return true;
}

}  // namespace

std::string Reply::text() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ' ';
    out += lines[i];
  }
  return out;
}

std::optional<EnhancedCode> parse_enhanced_code(std::string_view text) {
  EnhancedCode e;
  size_t i = 0;
  // The class must be 2, 4 or 5. "2.1.0 Ok" gives {2, 1, 0}, and "3.1.0" gives none.
  if (text.empty() || (text[0] != '2' && text[0] != '4' && text[0] != '5')) return std::nullopt;
  e.klass = text[0] - '0';
  i = 1;
  if (i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!number(text, i, e.subject)) return std::nullopt;
  if (i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!number(text, i, e.detail)) return std::nullopt;
  // Only the end of the text or a blank may follow the detail, so "2.1.0x" is rejected.
  if (i < text.size() && text[i] != ' ') return std::nullopt;
  return e;
}

ParseOutcome parse_reply(std::string_view buffer, const ReplyLimits& limits) {
  ParseOutcome out;
  size_t pos = 0;
  int code = 0;
  // `n` counts the lines read so far. The limit is checked before line n is read, so a reply may
  // have at most max_lines lines.
  for (size_t n = 0;; ++n) {
    if (n >= limits.max_lines) {
      out.status = ParseStatus::Malformed;
      out.error = "reply has too many lines";
      return out;
    }
    size_t lf = buffer.find('\n', pos);
    if (lf == std::string_view::npos) {
      // With no LF yet, a partial line already longer than max_line can never fit, so it fails at
      // once instead of waiting. Otherwise the status stays Incomplete and nothing is consumed.
      if (buffer.size() - pos > limits.max_line) {
        out.status = ParseStatus::Malformed;
        out.error = "reply line too long";
      }
      return out;  // Incomplete unless too long
    }
    // The length includes the LF. With max_line 4096, a 4094-byte line plus CRLF passes.
    if (lf + 1 - pos > limits.max_line) {
      out.status = ParseStatus::Malformed;
      out.error = "reply line too long";
      return out;
    }
    std::string_view line = buffer.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int line_code = 0;
    if (!reply_code(line, line_code)) {
      out.status = ParseStatus::Malformed;
      out.error = "invalid reply code";
      return out;
    }
    // Every line must repeat the code of the first line.
    if (n > 0 && line_code != code) {
      out.status = ParseStatus::Malformed;
      out.error = "reply lines with different codes";
      return out;
    }
    code = line_code;
    bool last;
    std::string_view text;
    // A bare "250" is taken as a last line with empty text.
    if (line.size() == 3) {
      last = true;
    } else if (line[3] == ' ') {
      last = true;
      text = line.substr(4);
    } else if (line[3] == '-') {
      last = false;
      text = line.substr(4);
    } else {
      out.status = ParseStatus::Malformed;
      out.error = "invalid reply separator";
      return out;
    }
    // A line is stored only after it has passed every check. A Malformed outcome may still carry
    // the lines stored before the failure.
    out.reply.lines.emplace_back(text);
    pos = lf + 1;
    if (last) break;
  }
  out.reply.code = code;
  // At least one line is stored by now, because the loop can only break after storing one.
  out.reply.enhanced = parse_enhanced_code(out.reply.lines.front());
  out.status = ParseStatus::Complete;
  out.consumed = pos;
  return out;
}

// For example, the line "auth PLAIN LOGIN" gives the keyword "AUTH" and the parameters {"PLAIN",
// "LOGIN"}. Only the keyword is upper-cased, and lines with only blanks are dropped.
std::vector<Extension> parse_ehlo_extensions(const Reply& ehlo) {
  std::vector<Extension> out;
  // The first line is the greeting; each later line is one extension.
  for (size_t i = 1; i < ehlo.lines.size(); ++i) {
    std::string_view l = ehlo.lines[i];
    Extension e;
    size_t p = 0;
    while (p < l.size()) {
      while (p < l.size() && l[p] == ' ') ++p;
      size_t start = p;
      while (p < l.size() && l[p] != ' ') ++p;
      if (p == start) break;
      std::string word(l.substr(start, p - start));
      if (e.keyword.empty()) {
        for (auto& c : word)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        e.keyword = std::move(word);
      } else {
        e.params.push_back(std::move(word));
      }
    }
    if (!e.keyword.empty()) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace qv::net::smtp
