// What the parser's grammar functions read with: a byte cursor over one
// response, the nesting guard, the character classes of RFC 3501 section 9
// and overflow-checked numbers. Internal to the parser and the framer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "net/imap/parser.hpp"

namespace qv::net::imap {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  char peek_at(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  size_t pos() const { return i_; }
  void advance(size_t n = 1) { i_ = std::min(s_.size(), i_ + n); }
  void seek(size_t to) { i_ = std::min(s_.size(), to); }
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }
  std::string_view slice(size_t from, size_t to) const { return s_.substr(from, to - from); }

  Unexpected<ParseError> error(std::string msg, ParseError::Kind k = ParseError::Kind::Syntax) const {
    return unexpected(ParseError{k, i_, std::move(msg)});
  }

  bool accept(char c) {
    if (peek() == c && !at_end()) {
      ++i_;
      return true;
    }
    return false;
  }
  ParseResult<bool> expect(char c) {
    if (accept(c)) return true;
    return error(std::string("expected '") + c + "'");
  }
  // Case-insensitive keyword (no delimiter check).
  bool accept_word(std::string_view w) {
    if (s_.size() - std::min(i_, s_.size()) < w.size()) return false;
    if (!iequals(s_.substr(i_, w.size()), w)) return false;
    i_ += w.size();
    return true;
  }
  bool at_line_end() const { return at_end() || peek() == '\r' || peek() == '\n'; }

  int depth = 0;
  ExternalLiteral* external = nullptr;
  // A reading that only checks: the literal held apart is checked but left
  // where it is (see parse_response).
  bool leave_external = false;

 private:
  std::string_view s_;
  size_t i_ = 0;
};

struct DepthGuard {
  Cursor& c;
  explicit DepthGuard(Cursor& cur) : c(cur) { ++c.depth; }
  ~DepthGuard() { --c.depth; }
  bool too_deep() const { return c.depth > kMaxDepth; }
};

inline bool is_atom_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x1f || u == 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case ' ':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}
inline bool is_astring_char(char c) { return is_atom_char(c) || c == ']'; }

// number / number64: 1*DIGIT, overflow-checked.
inline ParseResult<uint64_t> number64(Cursor& c, uint64_t max = std::numeric_limits<uint64_t>::max()) {
  if (!is_digit(c.peek())) return c.error("expected a number");
  uint64_t n = 0;
  while (is_digit(c.peek())) {
    unsigned d = static_cast<unsigned>(c.peek() - '0');
    if (n > (max - d) / 10) return c.error("number too large", ParseError::Kind::NumberOverflow);
    n = n * 10 + d;
    c.advance();
  }
  return n;
}

inline ParseResult<uint32_t> number(Cursor& c) {
  QV_TRY(uint64_t n, number64(c, std::numeric_limits<uint32_t>::max()));
  return static_cast<uint32_t>(n);
}

inline ParseResult<bool> sp(Cursor& c) { return c.expect(' '); }

}  // namespace qv::net::imap
