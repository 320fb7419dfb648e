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
// wall time: none counting is a skipped hour, two a repeated one.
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
  return chosen;
}

}  // namespace qv::invite
