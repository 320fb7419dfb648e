// The IMAP response parser: pure functions over bytes, no I/O.
//
// Two steps:
//  1. `ResponseFramer` finds where one complete response ends in the bytes
//     received so far: a response is one line, except that a line ending in
//     a literal marker "{N}" continues after N bytes of literal data. The
//     framer never allocates for a literal: it waits until the connection has
//     delivered the bytes, and refuses sizes beyond its limits.
//  2. `parse_response` turns one complete response into a `Response`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/imap/types.hpp"
#include "base/util/expected.hpp"

namespace qv::imap {

struct ParseError {
  enum class Kind {
    Syntax,            // the bytes do not follow the grammar
    NumberOverflow,    // a number does not fit its type
    TooDeep,           // nesting deeper than the parser accepts
    LiteralTooLarge,   // a literal longer than the limit
    ResponseTooLarge,  // a response longer than the limit
  };
  Kind kind = Kind::Syntax;
  size_t offset = 0;  // byte offset in the response
  std::string message;

  std::string display() const;
};

template <class T>
using ParseResult = Expected<T, ParseError>;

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
  void reset() { line_start_ = 0; scan_ = 0; awaiting_ = 0; literal_start_ = 0; }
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

// Parses one complete response (as delimited by the framer, line ending
// included). Unknown untagged responses become `OtherData`, unknown FETCH
// items are skipped and named in `unknown_items`.
ParseResult<Response> parse_response(std::string_view response);
// The same, for a response one of whose literals is `external`. Its bytes
// are moved into the response only when the whole response reads: after a
// failure they are still there for `salvage_fetch`.
ParseResult<Response> parse_response(std::string_view response, ExternalLiteral* external);

// Reads what can be read of an untagged FETCH response that
// `parse_response` refused, so one message that the grammar functions
// cannot read (a body structure nested beyond `kMaxDepth`, a malformed
// item) costs its own unreadable items and not the whole command. Each item
// whose value does not parse is stepped over (parentheses counted, strings
// and literals read over, nothing recursive) and named in
// `unreadable_items`; when the items can no longer be told apart, the rest
// is given up (`rest_unreadable`). Fails when the response is not
// "* n FETCH (". With `external`, a literal that the failed reading took
// already is one of the unreadable items.
ParseResult<FetchData> salvage_fetch(std::string_view response, ExternalLiteral* external = nullptr);

// Parses a sequence set ("1:4,7,9:*"). Used for response codes and by the
// command writer's checks.
ParseResult<SeqSet> parse_seq_set(std::string_view text);

// Maximum nesting of parenthesised lists (BODYSTRUCTURE, extensions).
inline constexpr int kMaxDepth = 64;

}  // namespace qv::imap
