#include "invite/system_zone.hpp"

#include <time.h>

namespace qv::invite {

namespace {

std::optional<long> offset_at(int64_t instant) {
  time_t t = static_cast<time_t>(instant);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm.tm_gmtoff;
}

}  // namespace

// glibc gives no direct list of the offsets a wall-clock time can have, so
// the offsets in force a day before, at and a day after the wall time read
// as UTC are the candidates (no zone changes its offset twice within two
// days), and a candidate counts when the instant it gives really shows that
// wall time: none counting is a skipped hour, two a repeated one. A time in
// a skipped hour takes the offset after the change, as a time in a named
// zone's skipped hour does (vtimezone_offset): the wall time read with the
// offset before the change is an instant after it, and the offset in force
// there is the new one.
std::optional<UtcOffset> system_zone_offset(const LocalDateTime& local) {
  // localtime_r need not look at TZ or /etc/localtime again (POSIX);
  // tzset makes the zone the current one.
  tzset();
  const int64_t wall = to_epoch_seconds(local);
  std::optional<int64_t> earliest;
  std::optional<UtcOffset> chosen;
  for (int64_t probe : {wall - 86400, wall, wall + 86400}) {
    auto candidate = offset_at(probe);
    if (!candidate) continue;
    const int64_t instant = wall - *candidate;
    auto actual = offset_at(instant);
    if (!actual || *actual != *candidate) continue;
    if (!earliest || instant < *earliest) {
      earliest = instant;
      chosen = static_cast<UtcOffset>(*candidate);
    }
  }
  if (chosen) return chosen;
  if (auto before = offset_at(wall - 86400))
    if (auto after = offset_at(wall - *before)) return static_cast<UtcOffset>(*after);
  return std::nullopt;
}

}  // namespace qv::invite
