// The block scan: which properties belong to the first event, which METHOD
// counts, and how VTIMEZONE blocks become transitions.
#include <gtest/gtest.h>

#include "invite/block_scan.hpp"

using namespace qv::invite;

namespace {

// Joins the lines with CRLF, the iCalendar line end. It then runs the same two steps the reader
// does: read the properties, then scan them into blocks.
IcalBlocks scan(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return scan_ical_blocks(read_ical_properties(text));
}

// Flattens the first event's properties into NAME:VALUE strings. The result is empty both when no
// event was found and when the event had none, so tests that care check b.event itself.
std::vector<std::string> names(const IcalBlocks& b) {
  std::vector<std::string> out;
  if (b.event)
    for (const auto& p : *b.event) out.push_back(p.name + ":" + p.value);
  return out;
}

}  // namespace

TEST(BlockScan, EventProperties) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> event;
  };
  // Only the first VEVENT is collected. An unclosed event runs to the end of input and takes even
  // END:VCALENDAR as a property. Nested components are skipped at any depth, and collection
  // resumes after their END. A second BEGIN:VEVENT discards what was gathered so far. BEGIN and
  // END names match in any case once trimmed. Inside a zone, END:VTIMEZONE does not close an open
  // STANDARD, so the event lines that follow are consumed and nothing from them is collected.
  const Case cases[] = {
      {"only the first event",
       {"BEGIN:VEVENT", "SUMMARY:one", "END:VEVENT", "BEGIN:VEVENT", "SUMMARY:two", "END:VEVENT"},
       {"SUMMARY:one"}},
      {"unclosed event takes what follows",
       {"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:one", "END:VCALENDAR"},
       {"SUMMARY:one", "END:VCALENDAR"}},
      {"nested components are skipped",
       {"BEGIN:VEVENT", "BEGIN:VALARM", "DESCRIPTION:alarm", "BEGIN:X-INNER", "END:X-INNER", "TRIGGER:-PT5M",
        "END:VALARM", "SUMMARY:after", "END:VEVENT"},
       {"SUMMARY:after"}},
      {"BEGIN:VEVENT inside the event starts afresh",
       {"BEGIN:VEVENT", "SUMMARY:dropped", "BEGIN:VEVENT", "SUMMARY:kept", "END:VEVENT"},
       {"SUMMARY:kept"}},
      {"component names in any case and with blanks",
       {"begin: vEvent ", "SUMMARY:x", "end:VEVENT", "SUMMARY:later"},
       {"SUMMARY:x"}},
      {"an unclosed STANDARD swallows the event",
       {"BEGIN:VTIMEZONE", "TZID:Z", "BEGIN:STANDARD", "TZOFFSETTO:+0100", "END:VTIMEZONE", "BEGIN:VEVENT",
        "SUMMARY:gone", "END:VEVENT"},
       {}},
      {"STANDARD outside a zone is a nested component",
       {"BEGIN:VEVENT", "BEGIN:STANDARD", "SUMMARY:inner", "END:STANDARD", "SUMMARY:outer", "END:VEVENT"},
       {"SUMMARY:outer"}},
  };
  // The case name is streamed into each failure message, since all cases share one loop.
  for (const auto& c : cases) EXPECT_EQ(names(scan(c.lines)), c.event) << c.name;
  // A calendar with only a VTODO yields no event at all. An empty VEVENT yields an event with zero
  // properties. names() alone cannot tell these apart.
  EXPECT_FALSE(scan({"BEGIN:VTODO", "SUMMARY:x", "END:VTODO"}).event);
  auto empty = scan({"BEGIN:VEVENT", "END:VEVENT"});
  ASSERT_TRUE(empty.event);
  EXPECT_TRUE(empty.event->empty());
}

// METHOD is taken only outside the first event and outside any VTIMEZONE. Its value is trimmed and
// upper-cased, and blank values are passed over so a later one can count; otherwise the first one
// wins. Inside the first event it is an ordinary event property. Later events are not collected,
// so a METHOD in them still counts.
TEST(BlockScan, Method) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> method;
  };
  const Case cases[] = {
      {"upper-cased and trimmed", {"METHOD: request ", "BEGIN:VEVENT", "END:VEVENT"}, "REQUEST"},
      {"blank passed over", {"METHOD:  ", "METHOD:", "METHOD:Cancel", "BEGIN:VEVENT", "END:VEVENT"}, "CANCEL"},
      {"first one wins", {"METHOD:PUBLISH", "METHOD:CANCEL"}, "PUBLISH"},
      {"inside the event it is an event property", {"BEGIN:VEVENT", "METHOD:CANCEL", "END:VEVENT"}, std::nullopt},
      {"inside a zone it is ignored", {"BEGIN:VTIMEZONE", "METHOD:CANCEL", "END:VTIMEZONE"}, std::nullopt},
      {"after the event it counts", {"BEGIN:VEVENT", "END:VEVENT", "METHOD:REPLY"}, "REPLY"},
      {"inside a later event it counts", {"BEGIN:VEVENT", "END:VEVENT", "BEGIN:VEVENT", "METHOD:REPLY"}, "REPLY"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.lines).method, c.method) << c.name;
}

// Two top-level zones and one nested inside the event are all collected, in order, and the nested
// zone does not disturb the event's properties. A repeated TZID keeps the last value, trimmed, and
// a zone without one gets an empty TZID. Offsets become seconds, so +0200 is 2 * 3600 = 7200.
// DAYLIGHT and STANDARD each become one transition, in order, with BYMONTH taken from the RRULE.
TEST(BlockScan, Timezones) {
  auto b = scan({"BEGIN:VTIMEZONE",
                 "TZID:First",
                 "TZID: Second ",
                 "BEGIN:DAYLIGHT",
                 "TZOFFSETTO:+0200",
                 "DTSTART:19700329T020000",
                 "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                 "END:DAYLIGHT",
                 "BEGIN:STANDARD",
                 "TZOFFSETFROM:+0200",
                 "END:STANDARD",
                 "END:VTIMEZONE",
                 "BEGIN:VTIMEZONE",
                 "END:VTIMEZONE",
                 "BEGIN:VEVENT",
                 "BEGIN:VTIMEZONE",
                 "TZID:Inside",
                 "END:VTIMEZONE",
                 "SUMMARY:x",
                 "END:VEVENT"});
  ASSERT_EQ(b.timezones.size(), 3u);
  EXPECT_EQ(b.timezones[0].tzid, "Second");
  ASSERT_EQ(b.timezones[0].transitions.size(), 2u);
  EXPECT_EQ(b.timezones[0].transitions[0].offset_to, 7200);
  EXPECT_EQ(b.timezones[0].transitions[0].by_month, 3u);
  EXPECT_EQ(b.timezones[0].transitions[1].offset_from, 7200);
  EXPECT_EQ(b.timezones[1].tzid, "");
  EXPECT_EQ(b.timezones[2].tzid, "Inside");
  EXPECT_EQ(names(b), std::vector<std::string>{"SUMMARY:x"});
}
