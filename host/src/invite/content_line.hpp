// iCalendar content lines (RFC 5545 section 3.1), read leniently: the
// attachment's bytes become logical lines, each line a property with its
// parameters. Nothing here fails; a line that is not a content line is
// dropped by the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::invite {

// One content line: name (trimmed, ASCII upper case, never empty), the
// parameters in line order (key trimmed and upper-cased, value trimmed and
// unquoted), and the value after the first colon outside quotes, untouched.
struct IcalProperty {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  std::string value;
};

// The logical lines of the bytes: split at LF with one CR removed from each
// line's end, continuation lines (a leading space or tab) joined to the
// line before, octet by octet; then read as UTF-8 when every line is UTF-8,
// else in `charset` (the charset the attachment names), else windows-1252.
std::vector<std::string> unfold_ical_lines(std::string_view bytes,
                                           const std::optional<std::string>& charset = std::nullopt);

// One logical line as a property, or none when it is not a content line.
std::optional<IcalProperty> parse_content_line(std::string_view line);

// The next (key, value) pair among the parameter segments from `*pos` on,
// skipping segments without "="; advances `*pos` past what it read.
std::optional<std::pair<std::string, std::string>> next_ical_param(const std::vector<std::string_view>& segments,
                                                                   size_t* pos);

// The value of the first parameter whose key equals `key` ASCII-case-insensitively.
std::optional<std::string> ical_param(const std::vector<std::pair<std::string, std::string>>& params,
                                      std::string_view key);

// A TEXT value with its backslash escapes resolved (section 3.3.11).
std::string unescape_ical_text(std::string_view value);

// The text trimmed of White_Space, or none when nothing is left.
std::optional<std::string> non_empty_trimmed(std::string_view text);

// The properties of the bytes: every logical line that is a content line.
std::vector<IcalProperty> read_ical_properties(std::string_view bytes,
                                               const std::optional<std::string>& charset = std::nullopt);

// ASCII upper case: only a-z change.
std::string ascii_upper(std::string_view s);

}  // namespace qv::invite
