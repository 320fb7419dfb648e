// Where one response ends in the bytes received so far (RFC 3501 section
// 4.3: a line ending in a literal marker "{N}" goes on after N bytes of
// literal data). Only the markers and the line ends are read here; the
// response's grammar is the parser's.
#include "net/imap/framing.hpp"

#include <algorithm>
#include <cstring>

#include "net/imap/cursor.hpp"

namespace qv::net::imap {

namespace {

// If the line that ends just before `eol` (the index of '\n', with an
// optional '\r' before it) ends in "{N}", "{N+}" or "~{N}", answers N.
// -1: no literal marker; -2: a marker whose number overflows.
int64_t literal_marker(std::string_view buf, size_t line_start, size_t eol) {
  size_t end = eol;
  if (end > line_start && buf[end - 1] == '\r') --end;
  if (end == line_start || buf[end - 1] != '}') return -1;
  size_t i = end - 1;
  if (i > line_start && buf[i - 1] == '+') --i;
  size_t digits_end = i;
  while (i > line_start && is_digit(buf[i - 1])) --i;
  if (i == digits_end || i == line_start || buf[i - 1] != '{') return -1;
  if (digits_end - i > 18) return -2;
  int64_t n = 0;
  for (size_t k = i; k < digits_end; ++k) n = n * 10 + (buf[k] - '0');
  return n;
}

}  // namespace

ParseResult<size_t> ResponseFramer::next(std::string_view buf) {
  // line_start_ is the start of the line being scanned (the response start,
  // or the first byte after a literal, which continues the response's text);
  // scan_ is how far that line has been searched for its end.
  while (true) {
    awaiting_ = 0;
    size_t from = std::max(scan_, line_start_);
    const void* nl = from < buf.size() ? std::memchr(buf.data() + from, '\n', buf.size() - from) : nullptr;
    if (!nl) {
      scan_ = buf.size();
      if (buf.size() > limits_.max_response)
        return unexpected(ParseError{ParseError::Kind::ResponseTooLarge, buf.size(), "response too large"});
      return size_t{0};
    }
    size_t eol = static_cast<const char*>(nl) - buf.data();
    int64_t lit = literal_marker(buf, line_start_, eol);
    if (lit == -1) {
      reset();
      if (eol + 1 > limits_.max_response)
        return unexpected(ParseError{ParseError::Kind::ResponseTooLarge, eol, "response too large"});
      return eol + 1;
    }
    if (lit == -2 || static_cast<uint64_t>(lit) > limits_.max_literal)
      return unexpected(ParseError{ParseError::Kind::LiteralTooLarge, eol, "literal too large"});
    size_t after = eol + 1;
    if (after + static_cast<size_t>(lit) > limits_.max_response)
      return unexpected(ParseError{ParseError::Kind::ResponseTooLarge, eol, "response too large"});
    if (buf.size() - after < static_cast<size_t>(lit)) {
      // Wait for the literal; the marker is found again on the next call.
      scan_ = line_start_;
      literal_start_ = after;
      awaiting_ = after + static_cast<size_t>(lit);
      return size_t{0};
    }
    line_start_ = after + static_cast<size_t>(lit);
    scan_ = line_start_;
  }
}

}  // namespace qv::net::imap
