/*
 * Exercises the JSON parser, the typed read<T> helpers and the two writers. Successful parses are
 * checked through to_compact or get. Failures are checked through their exact error text, which
 * ends with a line and column. Writing is checked through to_pretty and to_compact output.
 */
#include "base/json/json.hpp"

#include <gtest/gtest.h>

namespace qv::json {
namespace {

TEST(JsonParse, AcceptsAndKeepsKeyOrder) {
  auto v = parse(" {\"b\": 1, \"a\": [true, null, \"x\\u00e9\\ud83d\\ude00\"], \"c\": -2.5e1}\r\n\t");
  ASSERT_TRUE(v) << v.error();
  // Keys come out as b, a, c: the order they were written in, not sorted.
  EXPECT_EQ(to_compact(*v), "{\"b\":1,\"a\":[true,null,\"x\xC3\xA9\xF0\x9F\x98\x80\"],\"c\":-25.0}");
}

TEST(JsonParse, ErrorsCarryLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns start at 1 and point at the last character read. In {"a" 1} the 1 is column 6, and the
  // duplicate `a` reports column 10, its closing quote. Empty text reports column 0 because
  // nothing was read. A leading byte-order mark is refused like any other unexpected byte.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\n  \"a\": trux\n}", "expected ident at line 2 column 11"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[01]", "invalid number at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"\\ud800\\uzzzz\"", "invalid escape at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
}

// What JSON.stringify writes for a string cut between the halves of a
// pair reads as JSON.parse reads it: each lone half is U+FFFD.
TEST(JsonParse, LoneSurrogatesReadAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("\ud83d\ude00")", grin}, {R"("\ud83d")", r},           {R"("cut \ud83d")", "cut " + r},
      {R"("\ude00")", r},          {R"("\ude00\ud83d")", r + r}, {R"("\ud83d\ud83d\ude00")", r + grin},
      {R"("\ud83dx")", r + "x"},   {R"("\ud83d\n")", r + "\n"},  {R"("\ud83d\u0041")", r + "A"},
      {R"("\ud83d\"")", r + "\""},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->get<std::string>(), c.value) << c.text;
  }
  // As an object's key too.
  auto v = parse(R"({"\ud83d": 1})");
  ASSERT_TRUE(v);
  // A key is decoded by the same rule as a string value.
  EXPECT_EQ(v->begin().key(), r);
}

// An object of many members reads in the order written and still refuses
// a repeated key, however far apart the two are.
TEST(JsonParse, ManyMembersKeepOrderAndRefuseRepeats) {
  // The sizes fall on both sides of 16 and reach 1000, so key order and the repeat check are
  // tested at every one of those sizes.
  for (size_t n : {3u, 15u, 16u, 17u, 1000u}) {
    std::string text = "{";
    // Keys count down from n while values count up from 0, so written order is not sorted order.
    // For n = 3 the text is {"3":0,"2":1,"1":2 before the closing brace.
    for (size_t k = 0; k < n; ++k) text += (k ? ",\"" : "\"") + std::to_string(n - k) + "\":" + std::to_string(k);
    auto v = parse(text + "}");
    ASSERT_TRUE(v) << n;
    ASSERT_EQ(v->size(), n);
    size_t k = 0;
    for (auto it = v->begin(); it != v->end(); ++it, ++k) {
      EXPECT_EQ(it.key(), std::to_string(n - k));
      EXPECT_EQ(it.value(), k);
    }
    // The repeated key is either the first member's key (n) or the last member's key (1), each
    // appended after the last member.
    for (const std::string& repeated : {std::to_string(n), std::to_string(1)}) {
      auto twice = parse(text + ",\"" + repeated + "\":0}");
      ASSERT_FALSE(twice) << n;
      // The column is that of the repeated key's closing quote: the text's length, plus 1 for the
      // comma, plus the key's length, plus the opening quote. For n = 3 the text is 18 characters
      // long, so repeating "3" reports column 18 + 1 + 3 = 22.
      EXPECT_EQ(twice.error(), "duplicate field `" + repeated + "` at line 1 column " +
                                   std::to_string(text.size() + repeated.size() + 3))
          << n;
    }
  }
}

TEST(JsonParse, DeepNestingIsRefusedNotCrashed) {
  // The text is a hundred thousand unclosed brackets. The parser must stop at a nesting limit and
  // return an error; only the wording of that error is checked, not its position.
  std::string deep(100000, '[');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonRead, UnsignedRules) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  };
  // Only an integer literal from 0 to 4294967295 reads as u32. 1e2 and 1.0 count as floating point
  // even though their values are whole. The twenty-digit number is held as floating point and
  // described as 1e20.
  const Case cases[] = {
      {"0", true, ""},
      {"4294967295", true, ""},
      {"4294967296", false, "invalid value: integer `4294967296`, expected u32"},
      {"-1", false, "invalid value: integer `-1`, expected u32"},
      {"1.5", false, "invalid type: floating point `1.5`, expected u32"},
      {"1e2", false, "invalid type: floating point `100.0`, expected u32"},
      {"1.0", false, "invalid type: floating point `1.0`, expected u32"},
      {"null", false, "invalid type: null, expected u32"},
      {"\"7\"", false, "invalid type: string \"7\", expected u32"},
      {"99999999999999999999", false, "invalid type: floating point `1e20`, expected u32"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = read<uint32_t>(*v);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.text;
    // The !r guard keeps a wrongly accepted case from calling error() on a success, which the
    // Expected death test shows stops the program.
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  EXPECT_EQ(*read<uint32_t>(Value(5)), 5u);  // signed-typed non-negative values read too
}

TEST(JsonRead, Descriptions) {
  EXPECT_EQ(describe(Value(nullptr)), "null");
  EXPECT_EQ(describe(Value(true)), "boolean `true`");
  EXPECT_EQ(describe(Value::array()), "sequence");
  EXPECT_EQ(describe(Value::object()), "map");
  EXPECT_EQ(describe(Value("a\"b")), "string \"a\\\"b\"");
  // A vector reads element by element. A failure names the offending element's type, with "a
  // string" as the expected type.
  EXPECT_EQ(*read<std::vector<std::string>>(*parse("[\"a\",\"b\"]")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read<std::vector<std::string>>(*parse("[\"a\",1]")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read<std::string>(Value(3)).error(), "invalid type: integer `3`, expected a string");
}

TEST(JsonWrite, PrettyHasTwoSpacesAndNoFinalNewline) {
  Value v = Value::object();
  v["provider"] = nullptr;
  v["model"] = "m";
  v["list"] = Value::array();
  // Members keep insertion order, and an empty array stays [] even in pretty form.
  EXPECT_EQ(to_pretty(v), "{\n  \"provider\": null,\n  \"model\": \"m\",\n  \"list\": []\n}");
  EXPECT_EQ(to_compact(v), "{\"provider\":null,\"model\":\"m\",\"list\":[]}");
  // Ill-formed UTF-8 in a value never makes writing fail.
  EXPECT_EQ(to_compact(Value(std::string("a\xFF"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace qv::json
