// Message ids as UIDs and UID sets: only canonical ids, ranges for runs, and
// sets split below the command line limit.
#include <gtest/gtest.h>

#include "base/util/text.hpp"
#include "net/imap/command.hpp"
#include "providers/imap/uid_set.hpp"

namespace qv {
namespace {

// Each case pairs a message id with what parse_uid must return. Only canonical decimal text up to
// 4294967295, the largest uint32, becomes a UID. Everything else gives nullopt: a sign, a leading
// zero, zero itself, blanks, an exponent, the empty string, or 4294967296, one past the top.
TEST(Uid, OnlyCanonicalDecimalIds) {
  struct Case {
    const char* id;
    std::optional<uint32_t> uid;
  };
  for (const Case& c : {Case{"1", 1u}, Case{"42", 42u}, Case{"4294967295", 4294967295u}, Case{"+1", std::nullopt},
                        Case{"01", std::nullopt}, Case{"0", std::nullopt}, Case{"-1", std::nullopt},
                        Case{"4294967296", std::nullopt}, Case{"", std::nullopt}, Case{" 1", std::nullopt},
                        Case{"1 ", std::nullopt}, Case{"1e3", std::nullopt}, Case{"00000000001", std::nullopt}}) {
    // The cases share one loop, so SCOPED_TRACE tags any failure with the id being checked.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(net::imap::parse_uid(c.id), c.uid);
  }
}

// uid_sets takes UIDs in any order, duplicates included, and returns set texts that are sorted and
// deduplicated, with consecutive runs written as lo:hi.
TEST(UidSet, RunsBecomeRangesInAscendingOrder) {
  struct Case {
    std::vector<uint32_t> uids;
    std::vector<std::string> sets;
  };
  std::vector<uint32_t> first500;
  // The loop fills 500 down to 1, so a long input arrives descending and must be sorted. Pushing
  // 502 then leaves a gap at 501, which gives "1:500,502".
  for (uint32_t u = 500; u >= 1; --u) first500.push_back(u);
  first500.push_back(502);
  // An empty input gives no sets at all rather than one empty string, and {5,5,5} collapses to the
  // single item "5".
  for (const Case& c : {Case{{}, {}}, Case{{7}, {"7"}}, Case{{3, 1, 2}, {"1:3"}}, Case{{5, 5, 5}, {"5"}},
                        Case{first500, {"1:500,502"}}, Case{{10, 12, 11, 20, 4294967295u}, {"10:12,20,4294967295"}}}) {
    EXPECT_EQ(providers::uid_sets(c.uids), c.sets);
  }
}

TEST(UidSet, SplitsBelowTheLimitAndKeepsEveryUid) {
  // Every third UID missing: 13,334 ranges that cannot shrink further.
  std::vector<uint32_t> uids;
  for (uint32_t u = 1; u <= 40000; ++u)
    if (u % 3 != 0) uids.push_back(u);
  // Dropping every third UID leaves pairs such as 1:2,4:5. The joined text is far longer than
  // kUidSetMaxLength, so it has to be split into more than one set.
  auto sets = providers::uid_sets(uids);
  ASSERT_GT(sets.size(), 1u);
  std::vector<uint32_t> back;
  // Each set is checked against the limit and then parsed back: split on commas, expand lo:hi
  // items, and take a bare item as one UID. The concatenation must equal the input, so splitting
  // neither loses, duplicates nor reorders UIDs.
  for (const auto& set : sets) {
    EXPECT_LE(set.size(), providers::kUidSetMaxLength);
    size_t i = 0;
    while (i < set.size()) {
      size_t comma = set.find(',', i);
      std::string item = set.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
      size_t colon = item.find(':');
      uint32_t lo = std::stoul(item.substr(0, colon));
      uint32_t hi = colon == std::string::npos ? lo : std::stoul(item.substr(colon + 1));
      for (uint32_t u = lo; u <= hi; ++u) back.push_back(u);
      // After the last item, find returns npos, so i jumps to set.size() and the loop ends.
      i = comma == std::string::npos ? set.size() : comma + 1;
    }
  }
  EXPECT_EQ(back, uids);
  // At the limit exactly, and an item longer than the limit on its own.
  EXPECT_EQ(providers::uid_sets({1, 2, 4, 9}, 3), (std::vector<std::string>{"1:2", "4,9"}));
  // With a limit of 2, "4,9" is 3 characters and breaks into "4" and "9". "1:2" is also 3
  // characters, but it is sent whole as its own set rather than cut.
  EXPECT_EQ(providers::uid_sets({1, 2, 4, 9}, 2), (std::vector<std::string>{"1:2", "4", "9"}));
}

// uid_sets_of_ids fails for the whole list if any id is not canonical, even when "1" is fine. The
// million-digit id shows that the error text stays under 120 characters while keeping its fixed
// prefix.
TEST(UidSet, RefusesNonCanonicalIdsWithAShortText) {
  for (const std::string& bad : {std::string("+1"), std::string("01"), std::string(1 << 20, '9')}) {
    auto r = providers::uid_sets_of_ids({"1", bad});
    ASSERT_FALSE(r);
    EXPECT_LT(r.error().display().size(), 120u);
    // rfind starting at position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(r.error().display().rfind("IMAP error: parse: message id is not a UID: ", 0), 0u);
  }
}

// By default clip leaves text of up to 64 bytes unchanged. At 65 bytes it keeps 64 and appends a
// three-byte marker; the optional second argument lowers that byte count.
TEST(Clip, CutsLongTextAtACharacterBoundary) {
  EXPECT_EQ(text::clip("short"), "short");
  EXPECT_EQ(text::clip(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(text::clip(std::string(65, 'a')), std::string(64, 'a') + "\xE2\x80\xA6");
  // "é" is two bytes: a cut inside it backs up to the start.
  EXPECT_EQ(text::clip("ab\xC3\xA9", 3), "ab\xE2\x80\xA6");
}

}  // namespace
}  // namespace qv
