// How long a throttled Graph request waits before its next attempt.
// Pure functions: no Asio, so the fuzz build compiles them alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::providers {

// A Retry-After value in whole seconds, clamped to 1..60, when the value is
// a plain count of seconds: every byte a tab or in 0x20..0x7E, then, after
// trimming blanks at both ends, an optional "+" and one or more decimal
// digits that fit in 64 bits. An HTTP date, a sign, a fraction, a unit, an
// empty value or an overflow is not valid.
std::optional<uint64_t> parse_retry_after(std::string_view value);

// The wait before attempt `attempt + 1`: the valid Retry-After value, else
// min(2^attempt, 60) seconds.
uint64_t retry_delay_seconds(std::optional<std::string_view> retry_after, uint32_t attempt);

}  // namespace qv::providers
