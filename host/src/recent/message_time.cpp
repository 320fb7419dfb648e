/*
 * Parses an RFC 3339 date-time into Unix seconds in one forward pass. A Cursor walks the text,
 * taking single characters or fixed runs of ASCII digits. Each field is range-checked as it is
 * read, and the day is checked against its month, leap years included. Any trailing text, or any
 * field missing or out of range, gives no value. The calendar date is turned into days with
 * days_from_civil, the time of day is added, and the offset is subtracted.
 */
#include "recent/message_time.hpp"

namespace qv::recent {

namespace {

struct Cursor {
  std::string_view s;
  size_t pos = 0;
  bool at_end() const { return pos >= s.size(); }
  bool take(char c) {
    if (pos < s.size() && s[pos] == c) return ++pos, true;
    return false;
  }
  bool take_either(char a, char b) { return take(a) || take(b); }
  // Exactly n ASCII digits.
  std::optional<int> digits(size_t n) {
    // pos never passes the end, so this subtraction cannot wrap; a run cut short gives none and
    // leaves pos where it was.
    if (s.size() - pos < n) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
  }
};

// 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int64_t> rfc3339_unix_seconds(std::string_view text) {
  Cursor c{text};
  // full-date = date-fullyear "-" date-month "-" date-mday
  auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  auto month = c.digits(2);
  if (!month || *month < 1 || *month > 12 || !c.take('-')) return std::nullopt;
  auto day = c.digits(2);
  // The year feeds the February check: 2023-02-29 is rejected and 2024-02-29 is accepted.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  if (!c.take_either('T', 't')) return std::nullopt;
  // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
  auto hour = c.digits(2);
  if (!hour || *hour > 23 || !c.take(':')) return std::nullopt;
  auto minute = c.digits(2);
  if (!minute || *minute > 59 || !c.take(':')) return std::nullopt;
  auto second = c.digits(2);
  // A second of 60 counts as one more second: 23:59:60Z gives the same value as 00:00:00Z of the
  // next day.
  if (!second || *second > 60) return std::nullopt;
  // time-secfrac = "." 1*DIGIT (dropped)
  if (c.take('.')) {
    size_t start = c.pos;
    while (!c.at_end() && c.s[c.pos] >= '0' && c.s[c.pos] <= '9') ++c.pos;
    // A dot with no digits after it fails.
    if (c.pos == start) return std::nullopt;
  }
  // time-offset = "Z" / time-numoffset
  int64_t offset = 0;
  if (!c.take_either('Z', 'z')) {
    int sign = 0;
    if (c.take('+'))
      sign = 1;
    else if (c.take('-'))
      sign = -1;
    else
      return std::nullopt;
    auto oh = c.digits(2);
    if (!oh || *oh > 23 || !c.take(':')) return std::nullopt;
    auto om = c.digits(2);
    if (!om || *om > 59) return std::nullopt;
    offset = sign * (int64_t(*oh) * 3600 + int64_t(*om) * 60);
  }
  if (!c.at_end()) return std::nullopt;
  int64_t t = days_from_civil(*year, *month, *day) * 86400 + int64_t(*hour) * 3600 + int64_t(*minute) * 60 + *second;
  // A positive offset is ahead of UTC, so it is subtracted: 1970-01-02T00:00:00+01:00 gives 86400
  // - 3600 = 82800.
  return t - offset;
}

}  // namespace qv::recent
