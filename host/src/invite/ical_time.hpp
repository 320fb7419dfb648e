// Invitation times: UTC offsets, basic date and date-time texts, the rules
// of a file's VTIMEZONE blocks, and the reading of DTSTART and DTEND into a
// UTC instant or an all-day date (RFC 5545 sections 3.3.4, 3.3.5, 3.3.14,
// 3.6.5). A named zone needs its VTIMEZONE block in the file; its offsets
// come from the system's zone database when that knows the name, else from
// the block's rules. Floating times go through the system zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invite/content_line.hpp"

namespace qv::invite {

struct Date {
  int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  auto operator<=>(const Date&) const = default;
};

// A date and a time of day in whole seconds, without a zone.
struct LocalDateTime {
  Date date;
  int32_t seconds = 0;  // 0 .. 86399
  auto operator<=>(const LocalDateTime&) const = default;
};

// Seconds east of UTC (UTC+01:00 is 3600).
using UtcOffset = int32_t;

// One STANDARD or DAYLIGHT block; every field starts absent.
struct IcalTransition {
  std::optional<UtcOffset> offset_from;
  std::optional<UtcOffset> offset_to;
  std::optional<uint32_t> by_month;
  // (ordinal, weekday with 0 Monday .. 6 Sunday)
  std::optional<std::pair<int32_t, int>> by_day;
  std::optional<LocalDateTime> dtstart;
  // The rule's UNTIL: its last change is not after this, a UTC time when
  // `until_utc` (as RFC 5545 asks in a VTIMEZONE), else a local one.
  std::optional<LocalDateTime> until;
  bool until_utc = false;
};

// One VTIMEZONE: its TZID and its transitions in the order their blocks end.
struct IcalTimezone {
  std::string tzid;
  std::vector<IcalTransition> transitions;
};

// A DTSTART or DTEND as read: a UTC instant (as a local date-time in UTC),
// or an all-day date.
struct IcalDateTime {
  enum class Kind { Utc, AllDay } kind = Kind::Utc;
  LocalDateTime utc;  // for AllDay: the date at 00:00:00
};

void read_transition_property(IcalTransition& t, const IcalProperty& p);

std::optional<UtcOffset> parse_utc_offset(std::string_view text);
// "%Y%m%dT%H%M%S" after trailing "Z"/"z" are removed.
std::optional<LocalDateTime> parse_ical_basic_date_time(std::string_view text);
// "%Y%m%d" after trailing "Z"/"z" are removed.
std::optional<Date> parse_ical_basic_date(std::string_view text);

// The offset a zone block's rules put in force at the local date-time: the
// latest change not after it (a rule's changes up to its UNTIL); before the
// first change, the offset the earliest change starts from.
std::optional<UtcOffset> vtimezone_offset(const IcalTimezone& tz, const LocalDateTime& local);

// How floating times are placed: the system zone by default; tests give
// fixed rules.
using ZoneOffsetFn = std::optional<UtcOffset> (*)(const LocalDateTime&);

std::optional<IcalDateTime> read_ical_date_time(const IcalProperty& p, const std::vector<IcalTimezone>& zones,
                                                ZoneOffsetFn floating);

// RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SSZ".
std::string format_utc(const LocalDateTime& t);

// ---- civil calendar (proleptic Gregorian) ----------------------------------
int64_t days_from_civil(const Date& d);
Date civil_from_days(int64_t days);
int days_in_month(int64_t year, int month);
// 0 Monday .. 6 Sunday
int weekday(const Date& d);
// Seconds since 1970-01-01T00:00:00 of the local date-time taken as UTC.
int64_t to_epoch_seconds(const LocalDateTime& t);
LocalDateTime from_epoch_seconds(int64_t s);

}  // namespace qv::invite
