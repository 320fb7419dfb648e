// Whole invitations: the fixture files (zones of both hemispheres, a
// half-hour shift, quoted TZIDs, a byte-order mark, CRLF, LF and CR line
// ends) and the summary's own rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "invite/invite.hpp"

using namespace qv::invite;

namespace {

// Reads in binary mode so that byte-order marks and CR, LF or CRLF line ends reach the reader
// unchanged. A file that cannot be opened gives an empty string, so the check names the fixture
// rather than leaving only a mismatched summary.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/invite/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << name;
  return ss.str();
}

// Offset lookup that ignores the local time it is given and always answers +3600 seconds. In
// "floating times use the zone given", a floating 09:00 therefore comes out as 08:00Z.
std::optional<UtcOffset> utc_plus_one(const LocalDateTime&) { return 3600; }

// An absent field prints as "null", the same word summary uses for no invitation at all.
std::string show(const std::optional<std::string>& s) { return s ? *s : "null"; }

// Flattens an invitation into one line so each case compares against a single string. The fields
// run in a fixed order: title, start, end, all-day or timed, location, method, cancelled or on.
std::string summary(const std::optional<CalendarInvite>& i) {
  if (!i) return "null";
  return show(i->title) + " | " + show(i->start) + " | " + show(i->end) + " | " + (i->all_day ? "all-day" : "timed") +
         " | " + show(i->location) + " | " + show(i->method) + " | " + (i->cancelled ? "cancelled" : "on");
}

// Ends every line with CRLF, the last one included. No VCALENDAR wrapper is added, so the cases
// show that a bare VEVENT is still read as an invitation.
std::optional<CalendarInvite> invite(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return read_calendar_invite(text, &utc_plus_one);
}

}  // namespace

// The last two files give no invitation at all: one uses only CR line ends, the other holds only a
// to-do. Every other file yields an invitation with start and end in UTC.
TEST(CalendarInvite, Fixtures) {
  const std::pair<const char*, const char*> cases[] = {
      {"berlin_crlf.ics",
       "Quarterly planning with the whole team | 2026-07-01T10:00:00Z | 2026-07-01T11:00:00Z | timed | "
       "Room 4, Alexanderplatz\nBerlin | REQUEST | on"},
      {"berlin_outlook_quoted_tzid.ics",
       "Abstimmung | 2026-01-15T11:00:00Z | 2026-01-15T11:30:00Z | timed | Teams | REQUEST | on"},
      {"new_york_lf_repeated_hour.ics",
       "Night shift handover | 2026-11-01T05:30:00Z | 2026-11-01T07:30:00Z | timed | null | REQUEST | on"},
      {"sydney_bom.ics",
       "Summer and winter | 2026-01-15T01:00:00Z | 2026-07-01T02:00:00Z | timed | null | REQUEST | on"},
      {"lord_howe_half_hour.ics",
       "Island walk | 2026-04-04T14:45:00Z | 2026-04-04T15:45:00Z | timed | null | PUBLISH | on"},
      {"tokyo_cancelled.ics",
       "Kickoff | 2026-03-10T00:00:00Z | 2026-03-10T01:00:00Z | timed | null | CANCEL | cancelled"},
      {"all_day_no_tzid.ics", "Holiday | 2026-03-10T00:00:00Z | 2026-03-11T00:00:00Z | all-day | null | null | on"},
      {"cr_only_line_ends.ics", "null"},
      {"todo_only.ics", "null"},
  };
  // Streaming the file name into the failure message tells which fixture failed.
  for (const auto& [file, want] : cases)
    EXPECT_EQ(summary(read_calendar_invite(fixture(file), &utc_plus_one)), want) << file;
}

// Each case is built from bare lines by invite() and read with the fixed +1 hour lookup.
TEST(CalendarInvite, Rules) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* want;
  };
  // Rules these cases pin down: METHOD counts only outside the event, and the first STATUS or
  // SUMMARY wins even when it is blank. DURATION yields no end, and an unknown TZID loses only the
  // start. A VALARM's properties stay out of the event. An all-day DTSTART keeps the event all-day
  // even when DTEND is timed. A fold may split a multi-byte character, and the unfolded line
  // rejoins its bytes. Single Latin-1 bytes come out as their two-byte UTF-8 forms.
  const Case cases[] = {
      {"empty event",
       {"METHOD:CANCEL", "BEGIN:VEVENT", "END:VEVENT"},
       "null | null | null | timed | null | CANCEL | cancelled"},
      {"empty event, no method", {"BEGIN:VEVENT", "END:VEVENT"}, "null | null | null | timed | null | null | on"},
      {"STATUS cancelled in any case with blanks",
       {"METHOD:REQUEST", "BEGIN:VEVENT", "STATUS: cancelled ", "END:VEVENT"},
       "null | null | null | timed | null | REQUEST | cancelled"},
      {"only the first STATUS counts",
       {"BEGIN:VEVENT", "STATUS:CONFIRMED", "STATUS:CANCELLED", "END:VEVENT"},
       "null | null | null | timed | null | null | on"},
      {"METHOD inside the event is not the method",
       {"BEGIN:VEVENT", "METHOD:CANCEL", "END:VEVENT"},
       "null | null | null | timed | null | null | on"},
      {"DURATION gives no end",
       {"BEGIN:VEVENT", "DTSTART:20260310T090000Z", "DURATION:PT1H", "END:VEVENT"},
       "null | 2026-03-10T09:00:00Z | null | timed | null | null | on"},
      {"unknown TZID: no start, the rest filled",
       {"BEGIN:VEVENT", "DTSTART;TZID=Mars/Olympus:20260310T090000", "SUMMARY:Launch", "LOCATION:Pad 39A",
        "END:VEVENT"},
       "Launch | null | null | timed | Pad 39A | null | on"},
      {"escapes in the title; blank title is null; first SUMMARY only",
       {"BEGIN:VEVENT", "SUMMARY:Lunch\\, then\\nwalk", "SUMMARY:ignored", "LOCATION:   ", "END:VEVENT"},
       "Lunch, then\nwalk | null | null | timed | null | null | on"},
      {"a blank first SUMMARY stays null",
       {"BEGIN:VEVENT", "SUMMARY: ", "SUMMARY:Later", "END:VEVENT"},
       "null | null | null | timed | null | null | on"},
      {"the alarm does not leak",
       {"BEGIN:VEVENT", "BEGIN:VALARM", "SUMMARY:Alarm", "DTSTART:20300101T000000Z", "END:VALARM", "SUMMARY:Real",
        "END:VEVENT"},
       "Real | null | null | timed | null | null | on"},
      {"floating times use the zone given",
       {"BEGIN:VEVENT", "DTSTART:20260310T090000", "END:VEVENT"},
       "null | 2026-03-10T08:00:00Z | null | timed | null | null | on"},
      {"a fold inside a character, and a line beside it",
       {"BEGIN:VEVENT", "SUMMARY:R\xC3", " \xA9union \xC3\xA9quipe \xE2\x80\x94 caf\xC3\xA9", "LOCATION:Z\xC3\xBCrich",
        "END:VEVENT"},
       "R\xC3\xA9union \xC3\xA9quipe \xE2\x80\x94 caf\xC3\xA9 | null | null | timed | Z\xC3\xBCrich | null | on"},
      {"Latin-1 as sent, no charset",
       {"BEGIN:VEVENT", "SUMMARY:R\xE9union", "LOCATION:Z\xFCrich", "END:VEVENT"},
       "R\xC3\xA9union | null | null | timed | Z\xC3\xBCrich | null | on"},
      {"a timed end after an all-day start",
       {"BEGIN:VEVENT", "DTSTART:20260310", "DTEND:20260310T120000Z", "END:VEVENT"},
       "null | 2026-03-10T00:00:00Z | 2026-03-10T12:00:00Z | all-day | null | null | on"},
  };
  // The case name is streamed into the failure message to tell which rule failed.
  for (const auto& c : cases) EXPECT_EQ(summary(invite(c.lines)), c.want) << c.name;
  // These call the reader without an offset lookup. Plain text and an image header both give no
  // invitation. The explicit length keeps the embedded NUL bytes in the string.
  EXPECT_EQ(summary(read_calendar_invite("not a calendar at all")), "null");
  EXPECT_EQ(summary(read_calendar_invite(std::string("\x89PNG\r\n\x1a\n\0\0", 10))), "null");
}
