// Where a message's header block ends. RFC 5322 section 2.1: header fields,
// then an empty line, then the body. Real mail does not always keep to it:
// a plain-text note saved without any header, or a header block that runs
// straight into the body because the empty line was lost. GMime refuses the
// first and drops the lines of the second up to the next empty line, so
// parse_message first finds the end here and supplies the missing empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::mime {

struct HeaderBlock {
  // Offset of the first byte after the header block: just after the empty
  // line that ends it, or the start of the first line that is no header
  // field, or the end of the input.
  size_t end = 0;
  // The block ends in an empty line (or the input ends inside it): the
  // message needs no repair.
  bool terminated = false;
  // The line break the message uses ("\r\n" or "\n"), for the empty line
  // that a repair inserts.
  std::string_view line_break = "\r\n";
};

HeaderBlock find_header_block(std::string_view bytes);

// A subject is read from its first this many bytes; nobody reads further
// (see header_bounds.hpp).
inline constexpr size_t kDecodedSubjectBytes = size_t{8} << 10;

}  // namespace qv::mime
