// Semantic versions: which texts parse, and that a parsed one writes back as it was read.
#include "base/util/semver.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SemVer, ParsesPlainVersionsAndWritesThemBack) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.1.83", true},   {"1.2.3-beta.1", true}, {"1.2.3+abc.5", true}, {"1.2.3-rc.1+b7", true}, {"1.2", false},
      {"1.2.3.4", false}, {"1.02.3", false},      {"1.2.3-", false},     {"1.2.3-a..b", false},   {"a.b.c", false},
      {"", false}};
  for (const auto& k : cases) {
    auto v = parse_semver(k.text);
    EXPECT_EQ(bool(v), k.ok) << k.text;
    if (v) {
      EXPECT_EQ(v->text(), k.text);
    }
  }
}

}  // namespace
}  // namespace qv
