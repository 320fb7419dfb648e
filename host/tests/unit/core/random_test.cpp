#include "base/util/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qv {
namespace {

// The kernel answers requests of up to 256 bytes whole; larger ones may come
// back short, so every size must still be filled to its last byte.
TEST(Random, FillsEveryByteOfAnySize) {
  for (size_t n : {size_t(1), size_t(32), size_t(256), size_t(257), size_t(1) << 20}) {
    std::vector<unsigned char> a(n + 1, 0), b(n + 1, 0);
    random_bytes(a.data(), n);
    random_bytes(b.data(), n);
    EXPECT_EQ(a[n], 0) << n;  // nothing written past the end
    if (n >= 32) {
      EXPECT_NE(a, b) << n;
      // The last 32 bytes were written (all zero by chance: 2^-256).
      EXPECT_FALSE(std::all_of(a.end() - 33, a.end() - 1, [](unsigned char c) { return c == 0; })) << n;
    }
  }
}

}  // namespace
}  // namespace qv
