// Parameters of a Content-Type or Content-Disposition field: RFC 2231
// values (continuations, a charset and a language) read through the
// charset table (charset.hpp), the same for a server's BODYSTRUCTURE and a
// part's own header. GMime converts an RFC 2231 value with its own names
// for charsets, which do not know labels such as windows-31j: a file name
// the list showed right read as "\uFFFD\uFFFD\uFFFD{.txt" on the card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mime {

// One section of an RFC 2231 parameter: "name*" (section 0, extended),
// "name*N" (plain) or "name*N*" (extended).
struct ParamSegment {
  uint32_t section = 0;
  bool extended = false;
  std::string value;
};
// The segment of parameter `lower_name` (in lower case) that the key
// `key` names; none when the key is not "lower_name*...". A section
// number that is empty or no decimal u32 reads as 0.
std::optional<ParamSegment> parameter_segment(std::string_view key, std::string_view value,
                                              std::string_view lower_name);

// RFC 2231 sections 3 and 4: the segments sorted by section (equal
// sections kept in order) and joined, extended ones percent-decoded, the
// first one's "charset'language'" taken off; the joined bytes read in that
// charset (by the system converter when the table has no reading for it,
// as an encoded word in it reads), or as UTF-8 (U+FFFD for what is not)
// when it names none either knows.
std::string join_segments(std::vector<ParamSegment> segments);

struct Parameter {
  std::string key;
  std::string value;  // a quoted string's content, its quoted pairs undone
};
// The parameters after a field value's first ";" (RFC 2045 section 5.1:
// *(";" attribute "=" value), value a token or a quoted string), as
// mailers write them: blanks around "=" and ";" allowed, a value that is
// no token read up to the next ";", a parameter without "=" skipped.
std::vector<Parameter> split_parameters(std::string_view field_value);

// The RFC 2231 value of parameter `name` (any case) in an unfolded field
// value; none when the value has no segment of that name.
std::optional<std::string> rfc2231_parameter(std::string_view field_value, std::string_view name);

}  // namespace qv::mime
