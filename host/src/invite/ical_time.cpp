#include "invite/ical_time.hpp"

#include <cstdio>

#include "base/util/text.hpp"
#include "invite/zoneinfo.hpp"

namespace qv::invite {

// ---- civil calendar ----------------------------------------------------------

namespace {
// Dates outside these years give no time: far enough for any rule search,
// near enough that day counts never overflow.
constexpr int64_t kMinYear = -262143;
constexpr int64_t kMaxYear = 262143;

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

int days_in_month(int64_t year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Howard Hinnant's days_from_civil: days since 1970-01-01.
int64_t days_from_civil(const Date& d) {
  const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (d.month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Date d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
  return d;
}

int weekday(const Date& d) {
  // 1970-01-01 was a Thursday (3).
  int64_t w = (days_from_civil(d) + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int64_t to_epoch_seconds(const LocalDateTime& t) { return days_from_civil(t.date) * 86400 + t.seconds; }

LocalDateTime from_epoch_seconds(int64_t s) {
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  LocalDateTime t;
  t.date = civil_from_days(days);
  t.seconds = static_cast<int32_t>(s - days * 86400);
  return t;
}

std::string format_utc(const LocalDateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(t.date.year), t.date.month,
                t.date.day, t.seconds / 3600, t.seconds / 60 % 60, t.seconds % 60);
  return buf;
}

// ---- value texts -------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A signed decimal number: an optional "+" or "-", then one or more digits.
std::optional<int64_t> read_signed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// Exactly `n` ASCII digits.
std::optional<int> fixed_digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::string_view strip_zulu(std::string_view s) {
  s = text::trim_unicode_ws(s);
  while (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.remove_suffix(1);
  return s;
}

// date = YYYYMMDD, four-digit year, two-digit month and day, in range.
std::optional<Date> read_date8(std::string_view s) {
  auto y = fixed_digits(s, 0, 4), m = fixed_digits(s, 4, 2), d = fixed_digits(s, 6, 2);
  if (!y || !m || !d) return std::nullopt;
  if (*m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m)) return std::nullopt;
  return Date{*y, *m, *d};
}

}  // namespace

// utc-offset = time-numzone = ("+" / "-") time-hour time-minute [time-second]
// Read leniently: the sign may be missing, groups past the seconds are ignored.
std::optional<UtcOffset> parse_utc_offset(std::string_view text) {
  std::string_view s = text::trim_unicode_ws(text);
  if (s.empty()) return std::nullopt;
  int sign = 1;
  if (s[0] == '+')
    s.remove_prefix(1);
  else if (s[0] == '-') {
    sign = -1;
    s.remove_prefix(1);
  }
  if (s.size() < 4) return std::nullopt;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  auto h = read_signed(s.substr(0, 2)), m = read_signed(s.substr(2, 2));
  std::optional<int64_t> sec = 0;
  if (s.size() >= 6) sec = read_signed(s.substr(4, 2));
  if (!h || !m || !sec) return std::nullopt;
  return static_cast<UtcOffset>(sign * (*h * 3600 + *m * 60 + *sec));
}

// date-time = date "T" time, read as "%Y%m%dT%H%M%S".
std::optional<LocalDateTime> parse_ical_basic_date_time(std::string_view text) {
  std::string_view s = strip_zulu(text);
  if (s.size() != 15 || s[8] != 'T') return std::nullopt;
  auto date = read_date8(s);
  auto h = fixed_digits(s, 9, 2), mi = fixed_digits(s, 11, 2), se = fixed_digits(s, 13, 2);
  if (!date || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  return LocalDateTime{*date, *h * 3600 + *mi * 60 + *se};
}

std::optional<Date> parse_ical_basic_date(std::string_view text) {
  std::string_view s = strip_zulu(text);
  if (s.size() != 8) return std::nullopt;
  return read_date8(s);
}

// ---- transitions -------------------------------------------------------------

namespace {

// An unsigned 32-bit decimal: one optional "+", then digits only.
std::optional<uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// A signed 32-bit decimal: an optional "-", then digits only.
std::optional<int32_t> read_i32(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::string_view first_item(std::string_view list) { return list.substr(0, list.find(',')); }

// weekdaynum = [[plus / minus] ordwk] weekday; only a day with an ordinal
// makes a rule here.
std::optional<std::pair<int32_t, int>> read_by_day(std::string_view item) {
  if (item.size() < 2) return std::nullopt;
  static const char* codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::string_view code = item.substr(item.size() - 2);
  int day = -1;
  for (int i = 0; i < 7; ++i)
    if (code == codes[i]) day = i;
  if (day < 0) return std::nullopt;
  std::string_view ordinal = item.substr(0, item.size() - 2);
  while (!ordinal.empty() && ordinal[0] == '+') ordinal.remove_prefix(1);
  auto n = read_i32(ordinal);
  if (!n) return std::nullopt;
  return std::make_pair(*n, day);
}

// UNTIL = date / date-time; a date ends the rule with that whole day.
void read_until(IcalTransition& t, std::string_view value) {
  std::string_view v = text::trim_unicode_ws(value);
  t.until_utc = !v.empty() && (v.back() == 'Z' || v.back() == 'z');
  t.until = parse_ical_basic_date_time(v);
  if (!t.until) {
    t.until_utc = false;
    if (auto d = parse_ical_basic_date(v)) t.until = LocalDateTime{*d, 86399};
  }
}

void read_rrule(IcalTransition& t, std::string_view rule) {
  size_t start = 0;
  while (start <= rule.size()) {
    size_t semi = rule.find(';', start);
    std::string_view part = rule.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
      if (key == "BYMONTH")
        t.by_month = read_u32(first_item(value));
      else if (key == "BYDAY")
        t.by_day = read_by_day(first_item(value));
      else if (key == "UNTIL")
        read_until(t, value);
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
}

}  // namespace

void read_transition_property(IcalTransition& t, const IcalProperty& p) {
  if (p.name == "TZOFFSETFROM")
    t.offset_from = parse_utc_offset(p.value);
  else if (p.name == "TZOFFSETTO")
    t.offset_to = parse_utc_offset(p.value);
  else if (p.name == "DTSTART")
    t.dtstart = parse_ical_basic_date_time(p.value);
  else if (p.name == "RRULE")
    read_rrule(t, p.value);
}

// ---- zone rules --------------------------------------------------------------

namespace {

bool in_range(const Date& d) { return d.year >= kMinYear && d.year <= kMaxYear; }

// The date of the n-th `wd` of month m in year y (n > 0 counts from the
// start; n <= 0 from the month's last such day, -1 being the last, 0 the
// week after it).
std::optional<Date> rule_date(int64_t y, uint32_t m, int32_t n, int wd) {
  if (n > 0) {
    if (n > 255 || m < 1 || m > 12) return std::nullopt;
    Date first{y, static_cast<int>(m), 1};
    int day = 1 + (wd - weekday(first) + 7) % 7 + (n - 1) * 7;
    if (day > days_in_month(y, static_cast<int>(m))) return std::nullopt;
    return Date{y, static_cast<int>(m), day};
  }
  Date next_first;
  if (m == 12)
    next_first = Date{y + 1, 1, 1};
  else if (m + 1 >= 1 && m + 1 <= 12)
    next_first = Date{y, static_cast<int>(m + 1), 1};
  else
    return std::nullopt;
  int64_t last = days_from_civil(next_first) - 1;
  Date last_date = civil_from_days(last);
  last -= (weekday(last_date) - wd + 7) % 7;
  last -= 7 * (-static_cast<int64_t>(n) - 1);
  Date d = civil_from_days(last);
  if (!in_range(d)) return std::nullopt;
  return d;
}

// Whether a change at local time `at` lies within its rule's UNTIL; a UTC
// UNTIL is compared with the change's instant, reached under the offset in
// force before it.
bool within_until(const IcalTransition& t, const LocalDateTime& at) {
  if (!t.until) return true;
  if (!t.until_utc) return at <= *t.until;
  const UtcOffset before = t.offset_from.value_or(*t.offset_to);
  return to_epoch_seconds(at) - before <= to_epoch_seconds(*t.until);
}

}  // namespace

std::optional<UtcOffset> vtimezone_offset(const IcalTimezone& tz, const LocalDateTime& local) {
  std::optional<LocalDateTime> best;
  std::optional<UtcOffset> best_offset;
  for (const auto& t : tz.transitions) {
    if (!t.offset_to || !t.dtstart) continue;
    const bool ruled = t.by_month && t.by_day;
    // A rule ended by UNTIL makes its last change in the year of UNTIL.
    int64_t y = local.date.year;
    if (ruled && t.until && t.until->date.year < y) y = t.until->date.year;
    for (int64_t year : {y - 1, y}) {
      std::optional<LocalDateTime> candidate;
      if (ruled) {
        if (year < t.dtstart->date.year) continue;
        if (auto d = rule_date(year, *t.by_month, t.by_day->first, t.by_day->second))
          candidate = LocalDateTime{*d, t.dtstart->seconds};
      } else if (year == t.dtstart->date.year) {
        candidate = *t.dtstart;
      }
      if (!candidate || *candidate > local || !within_until(t, *candidate)) continue;
      if (!best || *candidate > *best) {
        best = candidate;
        best_offset = t.offset_to;
      }
    }
  }
  if (best_offset) return best_offset;
  // Before every change: the offset the earliest one starts from, whatever
  // order the blocks are listed in (a block written from the zone's next
  // change may list the later one first).
  const IcalTransition* earliest = nullptr;
  for (const auto& t : tz.transitions) {
    if (!t.offset_from && !t.offset_to) continue;
    if (!earliest || (t.dtstart && (!earliest->dtstart || *t.dtstart < *earliest->dtstart))) earliest = &t;
  }
  if (!earliest) return std::nullopt;
  return earliest->offset_from ? earliest->offset_from : earliest->offset_to;
}

// ---- DTSTART and DTEND -------------------------------------------------------

std::optional<IcalDateTime> read_ical_date_time(const IcalProperty& p, const std::vector<IcalTimezone>& zones,
                                                ZoneOffsetFn floating) {
  std::string_view v = text::trim_unicode_ws(p.value);
  auto value_type = ical_param(p.params, "VALUE");
  if ((value_type && value_type->size() == 4 && text::iequals_ascii(*value_type, "DATE")) || v.size() == 8) {
    auto d = parse_ical_basic_date(v);
    if (!d) return std::nullopt;
    return IcalDateTime{IcalDateTime::Kind::AllDay, LocalDateTime{*d, 0}};
  }
  auto local = parse_ical_basic_date_time(v);
  if (!local) return std::nullopt;
  if (!v.empty() && (v.back() == 'Z' || v.back() == 'z')) return IcalDateTime{IcalDateTime::Kind::Utc, *local};
  std::optional<UtcOffset> offset;
  if (auto tzid = ical_param(p.params, "TZID")) {
    const IcalTimezone* zone = nullptr;
    for (const auto& z : zones)
      if (z.tzid == *tzid) {
        zone = &z;
        break;
      }
    if (!zone) return std::nullopt;
    // The database's rules for a name it knows are the zone's real ones; a
    // block's may be partial or old, as programs write them.
    offset = zoneinfo_offset(zone->tzid, *local);
    if (!offset) offset = vtimezone_offset(*zone, *local);
  } else if (floating) {
    offset = floating(*local);
  }
  if (!offset) return std::nullopt;
  LocalDateTime utc = from_epoch_seconds(to_epoch_seconds(*local) - *offset);
  // RFC 3339 holds four-digit years only.
  if (utc.date.year < 0 || utc.date.year > 9999) return std::nullopt;
  return IcalDateTime{IcalDateTime::Kind::Utc, utc};
}

}  // namespace qv::invite
