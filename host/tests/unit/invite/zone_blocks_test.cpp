// Invitation times in named zones as common calendar programs write them:
// a zone the system's database knows is read from there, any other from
// its VTIMEZONE block, by date, with rules ended by UNTIL; each against
// times around the daylight-saving changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "invite/invite.hpp"
#include "invite/zoneinfo.hpp"

using namespace qv::invite;

namespace {

// New York as libical-based programs write it: every rule since 1967, the
// old ones ended by UNTIL (the last Sunday of October rule, ended in 2006,
// would otherwise still move the clocks back a week early).
const char* kNewYorkWithEndedRules = R"(BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
DTSTART:19670430T020000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=-1SU;UNTIL=19730429T070000Z
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
DTSTART:19671029T020000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z
END:STANDARD
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
DTSTART:19870405T020000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z
END:DAYLIGHT
BEGIN:DAYLIGHT
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
DTSTART:20070311T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
DTSTART:20071104T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
END:STANDARD
)";

// New York as Outlook writes it: one pair of rules from 1601.
const char* kNewYorkFrom1601 = R"(BEGIN:STANDARD
DTSTART:16010101T020000
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010101T020000
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3
END:DAYLIGHT
)";

// Berlin written from its next change on (autumn 2026), the spring rule
// listed first: a time before both changes is still in summer time.
const char* kBerlinFromNextChange = R"(BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
DTSTART:20270328T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
DTSTART:20261025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
)";

// The same changes as single dates, without rules.
const char* kBerlinFromNextChangeNoRules = R"(BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
DTSTART:20270328T020000
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
DTSTART:20261025T030000
END:STANDARD
)";

// A block that is plainly wrong for its zone: the database's rules win.
const char* kBerlinWrongBlock = R"(BEGIN:STANDARD
TZOFFSETFROM:+0530
TZOFFSETTO:+0530
DTSTART:19700101T000000
END:STANDARD
)";

std::string start_of(const std::string& tzid, const char* block, const std::string& local) {
  std::string text = "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n" + block +
                     "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nDTSTART;TZID=\"" + tzid + "\":" + local +
                     "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  auto invite = read_calendar_invite(text);
  if (!invite) return "no event";
  return invite->start.value_or("none");
}

bool have_zoneinfo() { return std::filesystem::exists("/usr/share/zoneinfo/America/New_York"); }

struct Zone {
  const char* name;
  std::string tzid;
  const char* block;
};

// (local time, UTC) around the changes of 2026.
using Times = std::vector<std::pair<const char*, const char*>>;

const Times kNewYorkTimes = {
    {"20261028T100000", "2026-10-28T14:00:00Z"},  // after the old last-Sunday-of-October rule
    {"20260115T120000", "2026-01-15T17:00:00Z"},
    {"20260701T120000", "2026-07-01T16:00:00Z"},
    {"20260308T015959", "2026-03-08T06:59:59Z"},
    {"20260308T023000", "2026-03-08T06:30:00Z"},  // skipped hour: the new offset
    {"20260308T030000", "2026-03-08T07:00:00Z"},
    {"20261101T013000", "2026-11-01T05:30:00Z"},  // repeated hour: the earlier instant
    {"20261101T020000", "2026-11-01T07:00:00Z"},
    {"20261231T235959", "2027-01-01T04:59:59Z"},
};

const Times kBerlinTimes = {
    {"20260701T120000", "2026-07-01T10:00:00Z"},  // before the block's first change
    {"20261025T013000", "2026-10-24T23:30:00Z"},
    {"20261025T023000", "2026-10-25T00:30:00Z"},  // repeated hour: the earlier instant
    {"20261025T030000", "2026-10-25T02:00:00Z"},
    {"20261201T120000", "2026-12-01T11:00:00Z"},
    {"20270328T015959", "2027-03-28T00:59:59Z"},
    {"20270328T023000", "2027-03-28T00:30:00Z"},  // skipped hour: the new offset
    {"20270701T120000", "2027-07-01T10:00:00Z"},
};

TEST(ZoneBlocks, AsCalendarProgramsWriteThem) {
  const std::pair<Zone, Times> cases[] = {
      {{"libical New York, known name", "America/New_York", kNewYorkWithEndedRules}, kNewYorkTimes},
      {{"libical New York, prefixed name", "/freeassociation.sourceforge.net/Tzfile/America/New_York",
        kNewYorkWithEndedRules},
       kNewYorkTimes},
      {{"Outlook New York", "Eastern Standard Time", kNewYorkFrom1601}, kNewYorkTimes},
      {{"Berlin from its next change, known name", "Europe/Berlin", kBerlinFromNextChange}, kBerlinTimes},
      {{"Berlin from its next change, Windows name", "W. Europe Standard Time", kBerlinFromNextChange}, kBerlinTimes},
      {{"Berlin from its next change without rules", "W. Europe Standard Time", kBerlinFromNextChangeNoRules},
       {kBerlinTimes.begin(), kBerlinTimes.begin() + 6}},
      {{"Berlin with a wrong block, known name", "Europe/Berlin", kBerlinWrongBlock}, kBerlinTimes},
  };
  for (const auto& [zone, times] : cases) {
    if (zone_name_is_plain(zone.tzid) && !have_zoneinfo()) {
      ADD_FAILURE() << "the tzdata package is needed: /usr/share/zoneinfo is missing";
      continue;
    }
    for (const auto& [local, want] : times)
      EXPECT_EQ(start_of(zone.tzid, zone.block, local), want) << zone.name << " at " << local;
  }
}

// The database's rules go on past the last change its file lists.
TEST(ZoneBlocks, DatabaseBeyondItsListedChanges) {
  ASSERT_TRUE(have_zoneinfo()) << "the tzdata package is needed";
  const LocalDateTime summer{{2040, 7, 1}, 12 * 3600}, winter{{2040, 1, 15}, 12 * 3600};
  EXPECT_EQ(zoneinfo_offset("America/New_York", summer), -4 * 3600);
  EXPECT_EQ(zoneinfo_offset("America/New_York", winter), -5 * 3600);
  EXPECT_EQ(zoneinfo_offset("Australia/Sydney", summer), 10 * 3600);
  EXPECT_EQ(zoneinfo_offset("Australia/Sydney", winter), 11 * 3600);
  EXPECT_EQ(zoneinfo_offset("Asia/Kolkata", summer), 5 * 3600 + 1800);
}

// Only plain zone names reach the database's folder.
TEST(ZoneBlocks, ZoneNames) {
  for (const char* name : {"America/New_York", "Etc/GMT+5", "America/Port-au-Prince", "UTC"})
    EXPECT_TRUE(zone_name_is_plain(name)) << name;
  for (const char* name : {"", "/etc/passwd", "../../etc/passwd", "Europe/../Europe/Berlin", "Europe//Berlin",
                           "Europe/Berlin/", "Eastern Standard Time", "(UTC+01:00) Amsterdam, Berlin", "a\\b"})
    EXPECT_FALSE(zone_name_is_plain(name)) << name;
  const LocalDateTime t{{2026, 7, 1}, 12 * 3600};
  EXPECT_EQ(zoneinfo_offset("../../../etc/passwd", t), std::nullopt);
  EXPECT_EQ(zoneinfo_offset("Mars/Olympus", t), std::nullopt);
  // A file that is not a zone file.
  EXPECT_EQ(tzif_offset("not a zone file at all, but long enough to hold a header", t), std::nullopt);
}

// The database's folder also holds names that are no zone: "localtime"
// (a link to the reader's own zone, out of the folder) and "posixrules" (the
// rules for TZ strings, New York here). An invitation naming them is read
// from its own VTIMEZONE; so is any name whose file lies outside the folder.
TEST(ZoneBlocks, NamesThatAreNoZone) {
  ASSERT_TRUE(have_zoneinfo()) << "the tzdata package is needed";
  const char* kIndia =
      "BEGIN:STANDARD\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nDTSTART:19700101T000000\r\nEND:STANDARD\r\n";
  for (const char* tzid : {"localtime", "posixrules"})
    EXPECT_EQ(start_of(tzid, kIndia, "20260701T120000"), "2026-07-01T06:30:00Z") << tzid;

  const auto root = std::filesystem::temp_directory_path() / ("qv-zones-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Area");
  std::filesystem::copy_file("/usr/share/zoneinfo/America/New_York", root / "Area" / "Real");
  std::filesystem::create_symlink("Area/Real", root / "Inside");
  std::filesystem::create_symlink("/usr/share/zoneinfo/America/New_York", root / "Outside");
  std::filesystem::create_symlink("../../usr/share/zoneinfo/Asia/Tokyo", root / "Area" / "Up");
  const LocalDateTime summer{{2026, 7, 1}, 12 * 3600};
  EXPECT_EQ(zoneinfo_offset("Area/Real", summer, root), -4 * 3600);
  EXPECT_EQ(zoneinfo_offset("Inside", summer, root), -4 * 3600);
  EXPECT_EQ(zoneinfo_offset("Outside", summer, root), std::nullopt);
  EXPECT_EQ(zoneinfo_offset("Area/Up", summer, root), std::nullopt);
  std::filesystem::remove_all(root);
}

// Every zone file of the database against the C library's reading of the
// same file, at local times around each change of offset from 1975 to 2055
// (found by weekly steps, so two changes within a week count as one and are
// left out). In an hour the clocks repeat the offset before the change
// holds, in one they skip the offset after it. About half a million C
// library look-ups and a hundred thousand of ours: a second or two.
TEST(ZoneBlocks, EveryZoneFileAgreesWithTheCLibraryAroundItsChanges) {
  ASSERT_TRUE(have_zoneinfo()) << "the tzdata package is needed";
  const std::filesystem::path root = "/usr/share/zoneinfo";
  std::vector<std::pair<std::string, std::string>> zones;  // name, bytes
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_directory()) {
      if (name == "posix" || name == "right") it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || !it->is_regular_file() || name == "posixrules" || !zone_name_is_plain(name)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.rfind("TZif", 0) == 0) zones.emplace_back(name, std::move(bytes));
  }
  ASSERT_GT(zones.size(), 300u);

  const char* old_tz = std::getenv("TZ");
  const std::optional<std::string> saved = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  const int64_t from = to_epoch_seconds({{1975, 1, 1}, 0}), to = to_epoch_seconds({{2056, 1, 1}, 0});
  constexpr int64_t kWeek = 7 * 86400;
  size_t changes = 0, mismatches = 0;
  for (const auto& [name, bytes] : zones) {
    ::setenv("TZ", (":" + (root / name).string()).c_str(), 1);
    ::tzset();
    auto glibc = [](int64_t t) {
      const time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      ::localtime_r(&tt, &tm);
      return static_cast<int64_t>(tm.tm_gmtoff);
    };
    struct Change {
      int64_t at, before, after;
    };
    std::vector<Change> found;
    int64_t prev = glibc(from);
    for (int64_t t = from; t < to; t += kWeek) {
      const int64_t next = glibc(t + kWeek);
      if (next == prev) continue;
      int64_t lo = t, hi = t + kWeek;
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (glibc(mid) == prev ? lo : hi) = mid;
      }
      found.push_back({hi, glibc(hi - 1), glibc(hi)});
      prev = next;
    }
    for (size_t i = 0; i < found.size(); ++i) {
      const Change& c = found[i];
      if ((i > 0 && c.at - found[i - 1].at < 2 * 86400) || (i + 1 < found.size() && found[i + 1].at - c.at < 2 * 86400))
        continue;
      ++changes;
      const int64_t lo = c.at + std::min(c.before, c.after), hi = c.at + std::max(c.before, c.after);
      for (int64_t wall : {lo - 1, lo, (lo + hi) / 2, hi - 1, hi}) {
        const int64_t want = wall < c.at + c.before ? c.before : c.after;
        const auto got = tzif_offset(bytes, from_epoch_seconds(wall));
        if (got != want && ++mismatches <= 10)
          ADD_FAILURE() << name << " at local " << wall << " (change at " << c.at << "): " << (got ? *got : -1)
                        << " instead of " << want;
      }
    }
  }
  if (saved)
    ::setenv("TZ", saved->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_GT(changes, 1000u);
  EXPECT_EQ(mismatches, 0u) << "local times that differ from the C library, of " << changes << " changes";
}

}  // namespace
