// Time values: offsets, basic date-times, the VTIMEZONE rule search and the
// reading of DTSTART/DTEND, including the system zone through glibc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "invite/content_line.hpp"
#include "invite/ical_time.hpp"
#include "invite/invite.hpp"
#include "invite/system_zone.hpp"

using namespace qv::invite;

namespace {

// Parses one content line for a test. A line that fails records a failure and yields a default
// property, so the test carries on instead of dereferencing an empty optional.
IcalProperty prop(const std::string& line) {
  auto p = parse_content_line(line);
  EXPECT_TRUE(p) << line;
  return p ? *p : IcalProperty{};
}

// Builds a transition by feeding each property to read_transition_property in order, as the block
// scan does for a STANDARD or DAYLIGHT block.
IcalTransition transition(const std::vector<std::string>& lines) {
  IcalTransition t;
  for (const auto& l : lines) read_transition_property(t, prop(l));
  return t;
}

// Berlin as a VTIMEZONE: +0200 from the last Sunday of March at 02:00 and +0100 from the last
// Sunday of October at 03:00, both starting in 1970.
IcalTimezone berlin() {
  return {"Europe/Berlin",
          {transition({"DTSTART:19700329T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
                       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"}),
           transition({"DTSTART:19701025T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
                       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"})}};
}

// A wall-clock time is a date plus seconds since midnight; 09:30, for example, is 9 * 3600 + 30 *
// 60 = 34200.
LocalDateTime at(int64_t y, int mo, int d, int h, int mi, int s = 0) { return {{y, mo, d}, h * 3600 + mi * 60 + s}; }

// A floating-time callback that never knows an offset, so a time with neither Z nor TZID reads as
// "none" unless a test passes a real zone function.
std::optional<UtcOffset> no_zone(const LocalDateTime&) { return std::nullopt; }

// Returns "none" when the line cannot be read, otherwise the UTC text, prefixed with "day " for an
// all-day value.
std::string read(const std::string& line, const std::vector<IcalTimezone>& zones = {},
                 ZoneOffsetFn floating = &no_zone) {
  auto t = read_ical_date_time(prop(line), zones, floating);
  if (!t) return "none";
  return (t->kind == IcalDateTime::Kind::AllDay ? "day " : "") + format_utc(t->utc);
}

// Sets TZ for one test and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The pointer getenv returns may be invalidated by setenv, so the old value is copied into
    // old_ first.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
  }
  // Restores the saved TZ, or unsets it if there was none, so later tests see the environment as
  // it was.
  ~ScopedTz() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  // Empty when TZ was unset at construction, which tells the destructor to unset rather than
  // restore.
  std::optional<std::string> old_;
};

}  // namespace

// An offset is an optional sign, then HHMM with optional SS, after trimming blanks; +013015 is
// 3600 + 1800 + 15 = 5415. Two digits alone or a colon are refused. After four digits a non-digit
// ends the offset, but a fifth digit needs a sixth.
TEST(UtcOffset, Texts) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"+0530", 19800},      {"-0800", -28800},        {"0100", 3600},    {"+013015", 5415},
      {"+05", std::nullopt}, {"+05:30", std::nullopt}, {"+0530X", 19800}, {"+05301X", std::nullopt},
      {" +0100 ", 3600},     {"", std::nullopt},       {"+00-5", -300},   {"+07\xC3\xA9", std::nullopt},
      {"+0175", 8100},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_utc_offset(text), want) << text;
}

// parse_ical_basic_date_time needs exactly YYYYMMDDTHHMMSS after trimming blanks and trailing Z's
// in either case. The date is checked against the calendar: 29 February only in leap years, month
// 13, hour 24 and second 60 are refused, and so is a date on its own. parse_ical_basic_date reads
// the date form with the same calendar check.
TEST(BasicDateTime, Texts) {
  EXPECT_EQ(parse_ical_basic_date_time("20260310T090000"), at(2026, 3, 10, 9, 0));
  EXPECT_EQ(parse_ical_basic_date_time(" 20260310T090000zZ "), at(2026, 3, 10, 9, 0));
  EXPECT_EQ(parse_ical_basic_date_time("20240229T235959"), at(2024, 2, 29, 23, 59, 59));
  for (const char* bad : {"20250229T000000", "20261310T090000", "20260310T240000", "20260310T090060", "20260310 090000",
                          "20260310T0900", "20260310T0900000", "2026031T0900000", "20260310"})
    EXPECT_FALSE(parse_ical_basic_date_time(bad)) << bad;
  EXPECT_EQ(parse_ical_basic_date("20260310"), (Date{2026, 3, 10}));
  EXPECT_FALSE(parse_ical_basic_date("2026031x"));
  EXPECT_FALSE(parse_ical_basic_date("20260230"));
}

// BYMONTH and BYDAY are read from the RRULE in either order, but only under upper-case keys.
// by_day is an ordinal paired with a weekday counted from Monday as 0, so SU is 6 and TH is 3. A
// list keeps its first item. BYDAY needs an ordinal and an upper-case day. A negative month is
// refused, and a later repeat of a key replaces the earlier value even when it is invalid.
TEST(TransitionProperties, RuleParts) {
  struct Case {
    const char* rule;
    std::optional<uint32_t> month;
    std::optional<std::pair<int32_t, int>> day;
  };
  const Case cases[] = {
      {"RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", 3, std::make_pair(-1, 6)},
      {"RRULE:BYDAY=+2SU;BYMONTH=+11", 11, std::make_pair(2, 6)},
      {"RRULE:BYDAY=2SU", std::nullopt, std::make_pair(2, 6)},
      {"RRULE:BYDAY=SU;BYMONTH=10", 10, std::nullopt},
      {"RRULE:BYDAY=-1SU,1SU", std::nullopt, std::make_pair(-1, 6)},
      {"RRULE:byday=1SU;BYMONTH=3,4", 3, std::nullopt},
      {"RRULE:BYDAY=1su", std::nullopt, std::nullopt},
      {"RRULE:BYDAY=1MO;BYDAY=x", std::nullopt, std::nullopt},
      {"RRULE:BYMONTH=-3;BYDAY=++1TH", std::nullopt, std::make_pair(1, 3)},
      {"RRULE:BYMONTH; BYDAY=1FR", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    IcalTransition t = transition({c.rule});
    EXPECT_EQ(t.by_month, c.month) << c.rule;
    EXPECT_EQ(t.by_day, c.day) << c.rule;
  }
  // A DTSTART given as a DATE does not become the transition start, a bad offset text leaves
  // offset_to unset, and TZNAME is ignored without error.
  IcalTransition t = transition({"DTSTART;VALUE=DATE:19700329", "TZOFFSETTO:x", "TZNAME:CEST"});
  EXPECT_FALSE(t.dtstart);
  EXPECT_FALSE(t.offset_to);
}

// vtimezone_offset finds the latest transition onset at or before the local time across each
// rule's yearly occurrences and returns that transition's TZOFFSETTO. Onsets are compared in local
// time. So 02:30 on 25 October is still before the 03:00 onset, and 02:30 on 29 March, an hour
// that does not exist, is already past 02:00.
TEST(VtimezoneOffset, BerlinRules) {
  const IcalTimezone z = berlin();
  const std::pair<LocalDateTime, int> cases[] = {
      {at(2026, 7, 1, 12, 0), 7200},      {at(2026, 1, 15, 12, 0), 3600},  // the October rule of 2025 is the latest
      {at(2026, 10, 25, 2, 30), 7200},                                     // repeated hour: 03:00 not reached yet
      {at(2026, 3, 29, 2, 30), 7200},  // skipped hour: the March rule's 02:00 has passed
      {at(2026, 3, 29, 2, 0), 7200},   // a candidate equal to the time counts
      {at(2026, 3, 29, 1, 59, 59), 3600},
  };
  for (const auto& [when, want] : cases) EXPECT_EQ(vtimezone_offset(z, when), want) << format_utc(when);
}

TEST(VtimezoneOffset, OrdinalWeekdays) {
  IcalTimezone ny{"America/New_York",
                  {transition({"DTSTART:19700308T020000", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400",
                               "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU"}),
                   transition({"DTSTART:19701101T020000", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500",
                               "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU"})}};
  // Second Sunday of March 2026 is the 8th; first Sunday of November the 1st.
  EXPECT_EQ(vtimezone_offset(ny, at(2026, 3, 8, 1, 59)), -18000);
  EXPECT_EQ(vtimezone_offset(ny, at(2026, 3, 8, 2, 0)), -14400);
  EXPECT_EQ(vtimezone_offset(ny, at(2026, 11, 1, 1, 30)), -14400);
  EXPECT_EQ(vtimezone_offset(ny, at(2026, 11, 1, 2, 0)), -18000);

  // 5SU in a month with four Sundays gives no candidate that year: June
  // 2025 had five Sundays, June 2026 has four.
  IcalTimezone fifth{"X",
                     {transition({"DTSTART:20000101T000000", "TZOFFSETTO:+0100", "RRULE:BYMONTH=1;BYDAY=1SU"}),
                      transition({"DTSTART:20000101T000000", "TZOFFSETTO:+0500", "RRULE:BYMONTH=6;BYDAY=5SU"})}};
  // In 2025 the June rule has a fifth Sunday, the 29th. On 1 January 2026 the January rule's first
  // Sunday, the 4th, has not come yet, so June 2025 is the latest onset: +0500 = 18000. In 2026
  // June has no fifth Sunday, so on 1 December the January onset is latest: 3600.
  EXPECT_EQ(vtimezone_offset(fifth, at(2026, 1, 1, 0, 0)), 18000);
  EXPECT_EQ(vtimezone_offset(fifth, at(2026, 12, 1, 0, 0)), 3600);
  // n = 0 is the week after the last such day: 31 December 2025 + 7 days.
  IcalTimezone zero{"X",
                    {transition({"DTSTART:20000101T000000", "TZOFFSETFROM:+0000", "TZOFFSETTO:+0300",
                                 "RRULE:BYMONTH=12;BYDAY=0WE"})}};
  EXPECT_EQ(vtimezone_offset(zero, at(2026, 1, 7, 0, 0)), 10800);
  EXPECT_EQ(vtimezone_offset(zero, at(2026, 1, 6, 23, 59)), 0);
  // A rule's own DTSTART year bounds it: no candidate before 2030.
  IcalTimezone late{
      "X",
      {transition({"DTSTART:20300101T000000", "TZOFFSETFROM:+0400", "TZOFFSETTO:+0200", "RRULE:BYMONTH=1;BYDAY=1SU"})}};
  // No onset exists before 2030, so the result falls back to TZOFFSETFROM: +0400 = 14400.
  EXPECT_EQ(vtimezone_offset(late, at(2026, 6, 1, 0, 0)), 14400);
}

TEST(VtimezoneOffset, FallbacksAndGaps) {
  IcalTimezone tokyo{"Asia/Tokyo", {transition({"DTSTART:19700101T000000", "TZOFFSETFROM:+0900", "TZOFFSETTO:+0900"})}};
  // When no onset is reached, a transition's TZOFFSETFROM gives the offset: +0900 here and +0100 =
  // 3600 for from_first in 2026. With no transitions, or none carrying an offset, the result is
  // empty.
  EXPECT_EQ(vtimezone_offset(tokyo, at(2026, 3, 10, 9, 0)), 32400);
  IcalTimezone from_first{"X", {transition({"DTSTART:19700101T000000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200"})}};
  EXPECT_EQ(vtimezone_offset(from_first, at(2026, 3, 10, 9, 0)), 3600);
  // Without a rule a block counts in its own year and the next one only.
  EXPECT_EQ(vtimezone_offset(from_first, at(1971, 3, 10, 9, 0)), 7200);
  EXPECT_EQ(vtimezone_offset(IcalTimezone{"X", {}}, at(2026, 3, 10, 9, 0)), std::nullopt);
  IcalTimezone no_offsets{"X", {transition({"DTSTART:19700101T000000"})}};
  EXPECT_EQ(vtimezone_offset(no_offsets, at(2026, 3, 10, 9, 0)), std::nullopt);
}

// A trailing Z makes the time UTC even with a TZID. A bare date, or VALUE=DATE in any case, is
// all-day at midnight UTC and ignores TZID, while VALUE=DATE with a time part is refused. TZID
// must match a zone's tzid exactly, case included, so an unknown or differently cased zone gives
// none. Berlin in July gives 12:00 - 7200 s = 10:00Z, and a floating time goes to no_zone and
// gives none.
TEST(ReadDateTime, Forms) {
  const std::vector<IcalTimezone> zones{berlin()};
  struct Case {
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {"DTSTART;TZID=Europe/Berlin:20260310T090000Z", "2026-03-10T09:00:00Z"},
      {"DTSTART:20260310T090000z", "2026-03-10T09:00:00Z"},
      {"DTSTART;VALUE=DATE:20260310", "day 2026-03-10T00:00:00Z"},
      {"DTSTART:20260310", "day 2026-03-10T00:00:00Z"},
      {"DTSTART;VALUE=date;TZID=Nowhere:20260310", "day 2026-03-10T00:00:00Z"},
      {"DTSTART;VALUE=DATE:20260310T090000", "none"},
      {"DTSTART:2026031x", "none"},
      {"DTSTART;TZID=Europe/Berlin:20260701T120000", "2026-07-01T10:00:00Z"},
      {"DTSTART;TZID=\"Europe/Berlin\":20260115T120000", "2026-01-15T11:00:00Z"},
      {"DTSTART;TZID=Europe/Berlin:20261025T023000", "2026-10-25T00:30:00Z"},
      {"DTSTART;TZID=Europe/Berlin:20260329T023000", "2026-03-29T00:30:00Z"},
      {"DTSTART;TZID=europe/berlin:20260701T120000", "none"},
      {"DTSTART;TZID=America/New_York:20260701T120000", "none"},
      {"DTSTART:20260701T120000", "none"},
      {"DTSTART;VALUE=DATE-TIME:20260701T120000Z", "2026-07-01T12:00:00Z"},
      {"DTSTART;TZID=Europe/Berlin:00000101T003000", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.line, zones), c.want) << c.line;
}

// Floating times through glibc, with POSIX TZ rules (no zone files needed).
// A time in a skipped hour takes the offset after the change, as a named
// zone's does (BerlinRules above).
TEST(SystemZone, SkippedAndRepeatedHours) {
  struct Case {
    const char* tz;
    LocalDateTime local;
    const char* want;
  };
  // The CET and EST cases show a time in the repeated hour taking the offset from before the
  // change: 02:30 on 25 October is +0200, giving 00:30Z. In the half-hour rule the gap is 02:00 to
  // 02:30 on 4 October, so 02:15 takes +11. The overlap is 01:30 to 02:00 on 5 April, so 01:45
  // also takes +11.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2026, 7, 1, 12, 0), "2026-07-01T10:00:00Z"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2026, 3, 29, 2, 30), "2026-03-29T00:30:00Z"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2026, 10, 25, 2, 30), "2026-10-25T00:30:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", at(2026, 3, 8, 2, 30), "2026-03-08T06:30:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", at(2026, 3, 8, 1, 59), "2026-03-08T06:59:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", at(2026, 3, 8, 3, 0), "2026-03-08T07:00:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", at(2026, 11, 1, 1, 30), "2026-11-01T05:30:00Z"},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", at(2026, 10, 4, 2, 15), "2026-10-03T15:15:00Z"},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", at(2026, 4, 5, 1, 45), "2026-04-04T14:45:00Z"},
      {"JST-9", at(2026, 3, 10, 9, 0), "2026-03-10T00:00:00Z"},
      {"JST-9", at(2026, 7, 10, 9, 0), "2026-07-10T00:00:00Z"},
  };
  // Each case sets TZ, asks system_zone_offset for the local time's offset, and subtracts it from
  // the local epoch seconds. For EST5EDT at 02:30 in the March gap the offset is -14400, so 02:30
  // + 4 h = 06:30Z.
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    auto off = system_zone_offset(c.local);
    std::string got = off ? format_utc(from_epoch_seconds(to_epoch_seconds(c.local) - *off)) : "none";
    EXPECT_EQ(got, c.want) << c.tz << " " << format_utc(c.local);
  }
}

TEST(SystemZone, ZoneFilesFromTzdata) {
  // The test is skipped where tzdata is absent, because the zone name must be looked up in zone
  // files.
  if (!std::filesystem::exists("/usr/share/zoneinfo/Australia/Lord_Howe")) GTEST_SKIP() << "no tzdata";
  ScopedTz tz("Australia/Lord_Howe");
  EXPECT_EQ(read("DTSTART:20260405T014500", {}, &system_zone_offset), "2026-04-04T14:45:00Z");
  EXPECT_EQ(read("DTSTART:20261004T021500", {}, &system_zone_offset), "2026-10-03T15:15:00Z");
  // These reads go through read_ical_date_time with system_zone_offset as the floating-time
  // callback. July is winter there, +10:30, so 12:00 gives 01:30Z.
  EXPECT_EQ(read("DTSTART:20260701T120000", {}, &system_zone_offset), "2026-07-01T01:30:00Z");
}

// With TZ set to New York, both floating times of the invite resolve through the system zone.
// DTSTART 02:30 falls in the March gap and takes -0400, giving 06:30Z, and DTEND 03:30 gives
// 07:30Z, so the event keeps its hour.
TEST(SystemZone, InvitationInTheSkippedHour) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) GTEST_SKIP() << "no tzdata";
  ScopedTz tz("America/New_York");
  auto got = read_calendar_invite("BEGIN:VEVENT\r\nDTSTART:20260308T023000\r\nDTEND:20260308T033000\r\nEND:VEVENT\r\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->start, "2026-03-08T06:30:00Z");
  EXPECT_EQ(got->end, "2026-03-08T07:30:00Z");
}

TEST(Civil, RoundTripsAndWeekdays) {
  // days_from_civil and civil_from_days invert each other over a wide range of day numbers,
  // including negative ones before 1970.
  for (int64_t d : {-800000LL, -1LL, 0LL, 1LL, 20000LL, 2932896LL}) EXPECT_EQ(days_from_civil(civil_from_days(d)), d);
  // weekday counts Monday as 0: 1 January 1970 was a Thursday (3) and 29 March 2026 is a Sunday
  // (6).
  EXPECT_EQ(weekday(Date{1970, 1, 1}), 3);
  EXPECT_EQ(weekday(Date{2026, 3, 29}), 6);
  // One second before the epoch formats as the last second of 1969, so negative seconds go to the
  // earlier day.
  EXPECT_EQ(format_utc(from_epoch_seconds(-1)), "1969-12-31T23:59:59Z");
}
