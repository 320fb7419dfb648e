/*
 * Turns a Retry-After header into a wait in seconds for graph_send, doubling the wait instead when
 * the header is absent or not a plain number.
 */
#include "providers/graph/retry_after.hpp"

#include <algorithm>

namespace qv::providers {

std::optional<uint64_t> parse_retry_after(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Stops before n*10+d would exceed UINT64_MAX.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // A value of 0 waits 1 second, and 120 waits 60.
  return std::clamp<uint64_t>(n, 1, 60);
}

uint64_t retry_delay_seconds(std::optional<std::string_view> retry_after, uint32_t attempt) {
  if (retry_after)
    if (auto s = parse_retry_after(*retry_after)) return *s;
  // Attempts 0 to 3 wait 1, 2, 4 and 8 seconds; from attempt 6 on the cap is returned directly,
  // which keeps the shift below 64 bits.
  return attempt >= 6 ? 60 : std::min<uint64_t>(uint64_t{1} << attempt, 60);
}

}  // namespace qv::providers
