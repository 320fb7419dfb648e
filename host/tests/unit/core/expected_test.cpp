#include "base/util/expected.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

using VoidResult = Expected<void, std::string>;
using IntResult = Expected<int, std::string>;

void error_of_success() { (void)VoidResult().error(); }
void value_of_failure() { VoidResult(unexpected(std::string("x"))).value(); }
void value_of_failed_int() { (void)IntResult(unexpected(std::string("x"))).value(); }
void error_of_int() { (void)IntResult(3).error(); }

// Reading the side an Expected does not hold is a bug in the caller. The
// tests are built with assertions on, so such a read stops the test with the
// failed check instead of handing back a default error (void form) or a
// stray exception.
TEST(ExpectedDeathTest, ReadingTheOtherSideStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*read)();
    const char* check;
  };
  const Case cases[] = {
      {"error of a success", error_of_success, "!has_"},
      {"value of a failure", value_of_failure, "has_"},
      {"value of a failed int", value_of_failed_int, "has_value\\(\\)"},
      {"error of an int", error_of_int, "!has_value\\(\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.read(), c.check);
  }
}

}  // namespace
}  // namespace qv
