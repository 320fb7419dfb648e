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

// GMime decodes a message's Subject while it parses, in time growing with the
// square of the field's length (128 KiB of unclosed encoded words: seconds).
// A subject is read from its first this many bytes; nobody reads further.
inline constexpr size_t kDecodedSubjectBytes = size_t{8} << 10;

// Whether the header block holds a Subject field longer than
// `kDecodedSubjectBytes`.
bool has_overlong_subject(std::string_view bytes);

// Makes white space of every such field past its first
// `kDecodedSubjectBytes`, keeping its line breaks, so the field stays one
// folded field and every offset into the message stays where it was.
void blank_overlong_subjects(std::string& bytes);

}  // namespace qv::mime
