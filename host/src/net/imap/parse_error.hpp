// How the IMAP response framer and parser fail: a kind and the byte offset
// in the response where reading stopped.
#pragma once

#include <cstddef>
#include <string>

#include "base/util/expected.hpp"

namespace qv::net::imap {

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

  // "<message> at byte <offset>"
  std::string display() const { return message + " at byte " + std::to_string(offset); }
};

template <class T>
using ParseResult = Expected<T, ParseError>;

}  // namespace qv::net::imap
