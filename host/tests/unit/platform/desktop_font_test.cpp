/*
 * Tests the desktop font helpers. `first_family` takes the trimmed text before the first comma, so
 * an empty first entry yields "" rather than the next family. `desktop_font_style` puts the family
 * into a `:root` custom property as one quoted CSS string. It escapes quotes and backslashes and
 * drops line breaks and control bytes. A family left with nothing but spaces gives no style at
 * all.
 */
#include "platform/desktop_font.hpp"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(DesktopFont, FirstFamilyOfAList) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cantarell", "Cantarell"},
      {"Noto Sans, Sans", "Noto Sans"},
      {"  DejaVu Sans ,Sans", "DejaVu Sans"},
      {"", ""},
      {" , Sans", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(first_family(in), out) << in;
}

TEST(DesktopFont, StyleHoldsTheFamilyAsOneCssString) {
  struct Case {
    const char* name;
    std::string family, css;
  };
  const Case cases[] = {
      {"plain", "DejaVu Sans", ":root{--desktop-font:\"DejaVu Sans\"}"},
      {"non-ASCII passes", "Noto Sans CJK \xE6\x97\xA5\xE6\x9C\xAC",
       ":root{--desktop-font:\"Noto Sans CJK \xE6\x97\xA5\xE6\x9C\xAC\"}"},
      {"a quote cannot end the string", "A\"}body{color:red", ":root{--desktop-font:\"A\\\"}body{color:red\"}"},
      {"a backslash is escaped", "A\\\"", ":root{--desktop-font:\"A\\\\\\\"\"}"},
      {"line breaks and controls are dropped",
       "Can\ntar\x01\x7F"
       "ell",
       ":root{--desktop-font:\"Cantarell\"}"},
      {"no family, no style", "", ""},
      {"only controls and spaces", " \n\t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_style(c.family), c.css) << c.name;
}

}  // namespace
}  // namespace qv::platform
