#include "base/util/text.hpp"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\xC2\xA0key\xE3\x80\x80", "key"},           // NBSP, ideographic space
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},     // zero-width space is not White_Space
      {"\xC2\x85\xE2\x80\xA8\xE2\x80\xAF", ""},     // NEL, line separator, narrow NBSP
      {"\xFF a", "\xFF a"},                          // ill-formed bytes stop the trim
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_ws(c.in), c.out);
  EXPECT_TRUE(is_blank(" \t\xE2\x80\x80"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_FALSE(valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(valid_utf8("\xE2\x82"));          // truncated
  EXPECT_EQ(to_valid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  // ASCII is skipped eight bytes at a time: a bad byte at every place
  // around such a block is still found, and a good sequence still passes.
  for (size_t ascii = 0; ascii <= 17; ++ascii) {
    const std::string lead(ascii, 'a');
    SCOPED_TRACE(ascii);
    EXPECT_FALSE(valid_utf8(lead + "\xE2\x82" + lead));
    EXPECT_TRUE(valid_utf8(lead + "\xC3\xA9" + lead));
    EXPECT_EQ(to_valid_utf8(lead + "\xFF" + lead), lead + "\xEF\xBF\xBD" + lead);
    EXPECT_EQ(to_valid_utf8(lead + "\xC3\xA9"), lead + "\xC3\xA9");
  }
}

}  // namespace
}  // namespace qv::text
