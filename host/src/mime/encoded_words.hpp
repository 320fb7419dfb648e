// Adjacent RFC 2047 "B" encoded words. GMime (3.2) decodes a run of
// adjacent encoded words of one charset by joining their base64 texts and
// decoding the join, so the padding that ends any word but the last ends the
// decoding: "=?utf-8?b?zpHOuM6uzr3OsSA=?= =?utf-8?b?z4TOv869?=" read as
// "Αθήνα " alone. Mailers write such runs for every long non-Latin subject
// or name. Joining the words' bytes first keeps what the parser's join is
// for (a character split between two words) and loses nothing.
#pragma once

#include <string>
#include <string_view>

namespace qv::mime {

// The header value with every run of adjacent "B" encoded words of the same
// charset written as one encoded word of their joined bytes. Runs with a word
// that is not valid base64 stay as written.
std::string join_base64_words(std::string_view value);

}  // namespace qv::mime
