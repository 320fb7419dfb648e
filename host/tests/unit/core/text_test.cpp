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
      {"\xC2\xA0key\xE3\x80\x80", "key"},  // NBSP, ideographic space
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},                                     // zero-width space is not White_Space
      {"\xC2\x85\xE2\x80\xA8\xE2\x80\xAF", ""},  // NEL, line separator, narrow NBSP
      {"\xFF a", "\xFF a"},                      // ill-formed bytes stop the trim
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_ws(c.in), c.out);
  EXPECT_TRUE(is_blank(" \t\xE2\x80\x80"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(valid_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
  EXPECT_FALSE(valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(valid_utf8("\xE2\x82"));      // truncated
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

// One U+FFFD for each maximal ill-formed subpart: the longest start of a
// well-formed sequence, else one byte (Unicode Standard, ch. 3, "U+FFFD
// Substitution of Maximal Subparts", with its Tables 3-8 to 3-11).
TEST(Text, OneReplacementPerMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"2-byte character cut after 1", "a\xC3z", "a" + R + "z"},
      {"3-byte character cut after 1", "a\xE2z", "a" + R + "z"},
      {"3-byte character cut after 2", "a\xE2\x82z", "a" + R + "z"},
      {"3-byte character cut after 2 at the end", "a\xE2\x82", "a" + R},
      {"4-byte character cut after 1", "a\xF0z", "a" + R + "z"},
      {"4-byte character cut after 2", "a\xF0\x9Fz", "a" + R + "z"},
      {"4-byte character cut after 3", "a\xF0\x9F\x98z", "a" + R + "z"},
      {"4-byte character cut after 3 at the end", "a\xF0\x9F\x98", "a" + R},
      {"cut characters back to back", "\xE2\x82\xF0\x9F\x98\xC3", R + R + R},
      {"table 3-8's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"surrogate cut after 2", "\xED\xA0", R + R},
      {"overlong 2-byte", "\xC0\xAF", R + R},
      {"overlong 3-byte", "\xE0\x80\xAF", R + R + R},
      {"overlong 4-byte", "\xF0\x80\x80\xAF", R + R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"no lead byte at all", "\xF5\x80\xFE\xFF", R + R + R + R},
      {"lone continuation bytes", "\x80\xBF", R + R},
      {"last characters of each length pass", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"first characters of each length pass", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
       "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.name;
    EXPECT_TRUE(valid_utf8(c.out)) << c.name;
    EXPECT_EQ(valid_utf8(c.in), c.in == c.out) << c.name;
  }
}

// Outside text in one of the app's sentences: isolated only when it could
// move the words around it, as the interface's helper writes it.
TEST(Text, InSentenceIsolatesOnlyWhatCouldMoveTheSentence) {
  const std::string FSI = "\xE2\x81\xA8", PDI = "\xE2\x81\xA9", RLO = "\xE2\x80\xAE", RLI = "\xE2\x81\xA7";
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"an ordinary title", "Plans for Friday", "Plans for Friday"},
      {"accents and digits", "Z\xC3\xB6e 2026", "Z\xC3\xB6e 2026"},
      {"a right-to-left title", hebrew + " 2", FSI + hebrew + " 2" + PDI},
      {"an override left open", RLO + "Re: x", FSI + RLO + "Re: x" + PDI},
      {"a stray isolate end", "a" + PDI + RLO + "b", FSI + "a" + RLO + "b" + PDI},
      {"an isolate left open", RLI + "a", FSI + RLI + "a" + PDI + PDI},
      {"a line break", "a\nb", FSI + "a b" + PDI},
      {"bytes that are not UTF-8 stay", RLO + "\xFF", FSI + RLO + "\xFF" + PDI},
  };
  for (const auto& c : cases) EXPECT_EQ(in_sentence(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace qv::text
