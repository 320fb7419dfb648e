// The instant of an RFC 3339 date-time, as the message summaries carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::recent {

// date-time = full-date "T" full-time (RFC 3339 section 5.6; "t" and "z"
// accepted, a leap second 60 allowed). Answers Unix seconds with the offset
// applied and any fraction dropped; none for anything else.
std::optional<int64_t> rfc3339_unix_seconds(std::string_view text);

}  // namespace qv::recent
