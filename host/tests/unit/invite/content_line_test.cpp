// Content lines: unfolding, the head/value split, parameters and TEXT
// escapes, as tables of named cases.
#include <gtest/gtest.h>

#include <optional>

#include "invite/content_line.hpp"

using namespace qv::invite;

// unfold_ical_lines ends lines at LF or CRLF; a bare CR stays inside the line. A final line end
// yields a trailing empty line, so "A:1\r\nB:2\r\n" gives three lines. A continuation starts with
// one space or tab, which alone is dropped before joining, so a second blank survives. An indented
// first line has nothing to join to and stays as it is. charset defaults to nullopt, so most cases
// leave it out.
TEST(Unfold, LineEndsAndContinuations) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    std::optional<std::string> charset = std::nullopt;
  };
  const Case cases[] = {
      {"CRLF", "A:1\r\nB:2\r\n", {"A:1", "B:2", ""}},
      {"LF alone", "A:1\nB:2\n", {"A:1", "B:2", ""}},
      {"mixed", "A:1\r\nB:2\nC:3", {"A:1", "B:2", "C:3"}},
      {"CR alone is no line end", "A:1\rB:2\r", {"A:1\rB:2"}},
      {"one blank folds without a space", "SUMMARY:Long\r\n word", {"SUMMARY:Longword"}},
      {"two blanks keep one", "SUMMARY:Long\r\n  word", {"SUMMARY:Long word"}},
      {"tab folds like a blank", "SUMMARY:Long\r\n\tword", {"SUMMARY:Longword"}},
      {"first line indented stays whole", " X:1\r\nY:2", {" X:1", "Y:2"}},
      {"empty lines are lines", "A:1\r\n\r\nB:2", {"A:1", "", "B:2"}},
      {"byte-order mark kept",
       "\xEF\xBB\xBF"
       "BEGIN:VCALENDAR",
       {"\xEF\xBB\xBF"
        "BEGIN:VCALENDAR"}},
      // RFC 5545 section 3.1: octets are unfolded first, so a fold may fall
      // inside a character; the charset is decided on the unfolded lines.
      {"a fold inside a two-byte character",
       "SUMMARY:R\xC3\r\n \xA9union\r\nLOCATION:Z\xC3\xBCrich",
       {"SUMMARY:R\xC3\xA9union", "LOCATION:Z\xC3\xBCrich"}},
      {"a fold inside a three-byte character, by a tab", "S:\xE2\x80\n\t\x94", {"S:\xE2\x80\x94"}},
      // Not UTF-8 once unfolded: the charset named, else windows-1252, as
      // a mail part's text reads.
      {"Latin-1 without a charset", "LOCATION:Z\xFCrich\r\nA:\xFF", {"LOCATION:Z\xC3\xBCrich", "A:\xC3\xBF"}},
      {"a named charset",
       "LOCATION:\xED\xCF\xD3\xCB\xD7\xC1",
       {"LOCATION:\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
       "koi8-r"},
      {"UTF-8 whatever the charset named", "S:caf\xC3\xA9", {"S:caf\xC3\xA9"}, "iso-8859-1"},
  };
  // When the unfolded text is already valid UTF-8 it is kept as it is, even if another charset is
  // named, as the last case shows.
  for (const auto& c : cases) EXPECT_EQ(unfold_ical_lines(c.input, c.charset), c.lines) << c.name;
}

// parse_content_line splits at the first colon outside double quotes. Before the colon come the
// name, trimmed and upper-cased with dots kept, and semicolon-separated parameters. After it comes
// the value exactly as written, blanks and escapes included. Parameter keys are trimmed and
// upper-cased. Values lose every leading and trailing quote but keep inner ones. Segments without
// '=' are dropped, an empty key is kept, and a comma list stays one string.
TEST(ContentLine, NamesParametersAndValues) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string line;
    std::string prop;
    Params params;
    std::string value;
  };
  const Case cases[] = {
      {"plain", "SUMMARY:Hello", "SUMMARY", {}, "Hello"},
      {"name trimmed and upper-cased", " dtStart :x", "DTSTART", {}, "x"},
      {"value untouched", "SUMMARY: a\\, b ", "SUMMARY", {}, " a\\, b "},
      {"quoted TZID",
       "DTSTART;TZID=\"Europe/Berlin\":20260310T090000",
       "DTSTART",
       {{"TZID", "Europe/Berlin"}},
       "20260310T090000"},
      {"quoted colon in a parameter",
       "ATTENDEE;CN=\"Doe: Jane\";ROLE=CHAIR:mailto:jane@example.test",
       "ATTENDEE",
       {{"CN", "Doe: Jane"}, {"ROLE", "CHAIR"}},
       "mailto:jane@example.test"},
      {"segment without = dropped", "X;FOO;A=1:v", "X", {{"A", "1"}}, "v"},
      {"blanks around key, = and quoted value", "X; tzid = \"Zone\" :v", "X", {{"TZID", "Zone"}}, "v"},
      {"outer quotes stripped, inner kept", "X;A=\"a\"b\"c\":v", "X", {{"A", "a\"b\"c"}}, "v"},
      {"every leading and trailing quote stripped", "X;A=\"\"a\"\":v", "X", {{"A", "a"}}, "v"},
      {"several values stay one text", "X;MEMBER=\"a\",\"b\":v", "X", {{"MEMBER", "a\",\"b"}}, "v"},
      {"empty key kept", "X;=1:v", "X", {{"", "1"}}, "v"},
      {"dotted name used whole", "item1.X-ABLABEL:v", "ITEM1.X-ABLABEL", {}, "v"},
      {"quoted semicolon does not split", "X;A=\"1;2\":v", "X", {{"A", "1;2"}}, "v"},
  };
  // ASSERT_TRUE stops this case before the dereferences below when a line fails to parse.
  for (const auto& c : cases) {
    auto p = parse_content_line(c.line);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->name, c.prop) << c.name;
    EXPECT_EQ(p->params, c.params) << c.name;
    EXPECT_EQ(p->value, c.value) << c.name;
  }
}

// A line is refused when it has no colon outside quotes, or when the name before the first ';' or
// ':' is blank after trimming.
TEST(ContentLine, NotContentLines) {
  const std::pair<const char*, std::string> cases[] = {
      {"no colon", "SUMMARY Hello"},
      {"empty", ""},
      {"blank name", "  :value"},
      {"only parameters before the colon", ";A=1:v"},
      {"colon only inside quotes", "X;A=\"a:b\""},
  };
  for (const auto& [name, line] : cases) EXPECT_FALSE(parse_content_line(line)) << name;
}

// ical_param returns the first parameter whose key matches, so a repeated TZID keeps its first
// value. The lookup key may be given in any case, and a missing key gives an empty result.
TEST(ContentLine, ParameterLookupTakesTheFirstMatchAnyCase) {
  auto p = parse_content_line("DTSTART;tzid=First;TZID=Second:x");
  ASSERT_TRUE(p);
  EXPECT_EQ(ical_param(p->params, "TZID"), "First");
  EXPECT_EQ(ical_param(p->params, "Tzid"), "First");
  EXPECT_FALSE(ical_param(p->params, "VALUE"));
}

// unescape_ical_text turns \n or \N into a newline and \\, \; and \, into the plain character. Any
// other escaped character is kept without its backslash, and a lone trailing backslash is dropped.
TEST(TextValue, Escapes) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"comma, newline, trailing backslash", "Room 4\\, Floor 2\\nBerlin\\", "Room 4, Floor 2\nBerlin"},
      {"capital N", "a\\Nb", "a\nb"},
      {"backslash and semicolon", "a\\\\b\\;c", "a\\b;c"},
      {"other escapes give the character", "\\t\\x", "tx"},
      {"no escapes", "plain", "plain"},
  };
  for (const auto& [name, in, out] : cases) EXPECT_EQ(unescape_ical_text(in), out) << name;
  // non_empty_trimmed also strips the ideographic space U+3000 and the no-break space U+00A0, not
  // only ASCII blanks, and returns nullopt when nothing is left.
  EXPECT_EQ(non_empty_trimmed(" \t x \u3000"), "x");
  EXPECT_FALSE(non_empty_trimmed(" \t\u00A0 "));
}
