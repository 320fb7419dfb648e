// The host's side of the ring through which large answers reach the page:
// where each answer goes, and that none is ever written over text the page's
// extension has not read yet.
#include "app/bridge_region.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qv {
namespace {

constexpr size_t kHeader = sizeof(BridgeRegionHeader);

TEST(BridgeRegion, SizeHoldsTheAnswerTwiceWithinTheLimits) {
  struct Case {
    size_t length, ring;
  } cases[] = {
      {1, kBridgeRegionMin - kHeader},
      {42'000, kBridgeRegionMin - kHeader},
      {(kBridgeRegionMin - kHeader) / 2, kBridgeRegionMin - kHeader},
      {(kBridgeRegionMin - kHeader) / 2 + 1, 2 * kBridgeRegionMin - kHeader},
      {3u << 20, (8u << 20) - kHeader},
      // Past half the largest region it still takes one, the largest.
      {(12u << 20), kBridgeRegionMax - kHeader},
      {kBridgeRegionMax - kHeader, kBridgeRegionMax - kHeader},
      {kBridgeRegionMax - kHeader + 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge_region_size_for(c.length), c.ring) << c.length;
}

// Steps on one ring of 100 bytes: the answer's length, what the reader has
// stored, and where the answer goes (offset, end) or that it goes another way.
TEST(BridgeRegion, RingNeverCoversUnreadText) {
  struct Step {
    size_t length;
    uint64_t consumed;
    std::optional<std::pair<size_t, uint64_t>> place;
  } steps[] = {
      {40, 0, {{0, 40}}},     {40, 0, {{40, 80}}},      {40, 0, std::nullopt},  // would wrap onto [0, 40), unread
      {20, 0, {{80, 100}}},                                                     // the ring's last bytes
      {30, 40, {{0, 130}}},                                                     // [0, 30) was read
      {30, 40, std::nullopt},                                                   // [30, 60) is not yet
      {30, 130, {{30, 160}}}, {101, 160, std::nullopt},                         // longer than the ring
      {0, 160, std::nullopt}, {50, 170, std::nullopt},  // the reader cannot be ahead of the writer
      {10, 20, std::nullopt},                           // nor further behind than the ring
      {40, 160, {{60, 200}}}, {100, 200, {{0, 300}}},   // a whole ring once all is read
  };
  BridgeRing ring(100);
  EXPECT_TRUE(ring.read_all(0));
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    auto got = ring.place(s.length, s.consumed);
    ASSERT_EQ(got.has_value(), s.place.has_value()) << "step " << i;
    if (got) {
      EXPECT_EQ(got->offset, s.place->first) << "step " << i;
      EXPECT_EQ(got->end, s.place->second) << "step " << i;
    }
  }
  EXPECT_FALSE(ring.read_all(200));
  EXPECT_TRUE(ring.read_all(300));
}

// Many answers of varied lengths, the reader keeping up or lagging: every
// placed answer lies inside the ring and never on bytes still unread.
TEST(BridgeRegion, RingOfManyAnswersKeepsUnreadBytes) {
  constexpr size_t kCap = 1000;
  BridgeRing ring(kCap);
  std::vector<std::pair<uint64_t, uint64_t>> unread;  // [start, end) ring positions
  uint64_t consumed = 0;
  unsigned seed = 7;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t length = 1 + (seed >> 8) % 400;
    if ((seed >> 20) % 3 == 0 && !unread.empty()) {  // the reader catches up on one
      consumed = unread.front().second;
      unread.erase(unread.begin());
    }
    auto got = ring.place(length, consumed);
    if (!got) continue;
    ASSERT_LE(got->offset + length, kCap);
    const uint64_t start = got->end - length;
    ASSERT_EQ(start % kCap, got->offset);
    for (const auto& [s, e] : unread) {
      const uint64_t at = s % kCap;  // text never wraps
      ASSERT_TRUE(got->offset >= at + (e - s) || got->offset + length <= at) << i;
    }
    ASSERT_LE(got->end - consumed, kCap);
    unread.emplace_back(start, got->end);
  }
}

}  // namespace
}  // namespace qv
