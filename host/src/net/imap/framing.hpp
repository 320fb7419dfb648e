// Finding where one complete IMAP response ends in the bytes received so
// far: a response is one line, except that a line ending in a literal
// marker "{N}" continues after N bytes of literal data. The framer never
// allocates for a literal: it waits until the connection has delivered the
// bytes, and refuses sizes beyond its limits. What the response says is
// the parser's (parser.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/imap/parse_error.hpp"

namespace qv::net::imap {

struct FramerLimits {
  // One literal may not exceed this; a message larger than this cannot be
  // fetched in one piece.
  size_t max_literal = size_t{1} << 30;
  // Nor may a whole response.
  size_t max_response = (size_t{1} << 30) + (size_t{1} << 20);
};

class ResponseFramer {
 public:
  explicit ResponseFramer(FramerLimits limits = {}) : limits_(limits) {}

  // `buf` holds the received bytes starting at a response boundary (the
  // same start on every call until a response is consumed). Answers the
  // length of the first complete response, 0 while more bytes are needed,
  // or an error when the response breaks the limits. The scan resumes where
  // it stopped, so feeding a growing buffer costs linear time.
  ParseResult<size_t> next(std::string_view buf);
  // Call after consuming the response whose length `next` answered.
  void reset() {
    line_start_ = 0;
    scan_ = 0;
    awaiting_ = 0;
    literal_start_ = 0;
  }
  // While `next` waits for a literal's bytes: how many bytes from the
  // response start the buffer must hold before the response can go on
  // (the literal's end); 0 otherwise. Lets the reader make room for a
  // large literal once instead of growing its buffer step by step.
  size_t awaiting() const { return awaiting_; }
  // While `next` waits for a literal: where its bytes start (from the
  // response start) and how many there are.
  struct LiteralSpan {
    size_t start = 0;
    size_t size = 0;
  };
  std::optional<LiteralSpan> awaited_literal() const {
    if (awaiting_ == 0) return std::nullopt;
    return LiteralSpan{literal_start_, awaiting_ - literal_start_};
  }
  // The reader took the awaited literal's bytes out of the buffer (see
  // `ExternalLiteral`): from the literal's start the buffer goes on with
  // what follows the literal.
  void literal_taken() {
    line_start_ = scan_ = literal_start_;
    awaiting_ = 0;
  }

 private:
  FramerLimits limits_;
  size_t line_start_ = 0;
  size_t scan_ = 0;
  size_t awaiting_ = 0;
  size_t literal_start_ = 0;
};

// A literal whose bytes the reader received into a string of their own
// instead of its buffer, so a message of megabytes is handed on without a
// copy. The response text it belongs to lacks those bytes: at offset `at`
// (just after the literal's "{N}" CRLF) it goes on with what followed them.
struct ExternalLiteral {
  size_t at = 0;
  std::string bytes;
  bool taken = false;  // set when the parser moved `bytes` into the response
};

}  // namespace qv::net::imap
