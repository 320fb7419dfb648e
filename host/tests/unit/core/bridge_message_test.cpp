// The host's reading of a bridge message: what fails as unreadable, what as
// foreign, what as too large, and what reaches the dispatcher.
#include "app/bridge_message.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace qv {
namespace {

constexpr const char* kToken = "t0k3n";

TEST(BridgeMessage, ReadsTheCallOfTheOwnPage) {
  auto call = read_bridge_message(R"({"token":"t0k3n","cmd":"list_folders","payload":{"accountId":"a"}})", kToken);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->cmd, "list_folders");
  EXPECT_EQ(call->payload, json::parse(R"({"accountId":"a"})").value());
  auto bare = read_bridge_message(R"({"token":"t0k3n","cmd":"app_info"})", kToken);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->payload, json::Value::object());
}

// A page's text cut between the halves of a pair (an AI request cut to
// its limit) arrives as JSON.stringify writes it: each lone half is U+FFFD.
TEST(BridgeMessage, ReadsLoneSurrogatesAsTheReplacementCharacter) {
  auto call = read_bridge_message(
      R"({"token":"t0k3n","cmd":"ai_request","payload":{"text":"cut \ud83d","then":"\ude00 a \ud83d\ude00"}})", kToken);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->payload["text"], "cut \xEF\xBF\xBD");
  EXPECT_EQ(call->payload["then"], "\xEF\xBF\xBD a \xF0\x9F\x98\x80");
}

TEST(BridgeMessage, ReadsThePagesNameForTheCall) {
  // [message, name read, or nothing when the message is refused]
  const std::string longest(kBridgeCallNameLimit, 'k');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"token":"t0k3n","cmd":"x","call":"3f9a.12"})", "3f9a.12"},
      {R"({"token":"t0k3n","cmd":"x"})", ""},
      {R"({"token":"t0k3n","cmd":"x","call":")" + longest + R"("})", longest},
      {R"({"token":"t0k3n","cmd":"x","call":")" + longest + R"(k"})", std::nullopt},
      {R"({"token":"t0k3n","cmd":"x","call":12})", std::nullopt},
      {R"({"token":"t0k3n","cmd":"x","call":null})", std::nullopt},
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    auto r = read_bridge_message(text, kToken);
    if (!name) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "invalid bridge message");
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->call, *name);
  }
}

// The call name, the chunk and the last mark each script carries.
struct ScriptArg {
  std::string call, chunk;
  int last;
};
std::vector<ScriptArg> read_scripts(const std::vector<std::string>& scripts) {
  const std::string head = "__QUORVANE__.part(";
  std::vector<ScriptArg> out;
  for (const auto& s : scripts) {
    EXPECT_LE(s.size(), kBridgeScriptChars);
    EXPECT_EQ(s.compare(0, head.size(), head), 0) << s.substr(0, 40);
    for (unsigned char c : s) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    auto arg = json::parse(std::string_view(s).substr(head.size(), s.size() - head.size() - 1));
    if (!arg) {
      ADD_FAILURE() << arg.error();
      continue;
    }
    out.push_back({(*arg)[0].get<std::string>(), (*arg)[1].get<std::string>(), (*arg)[2].get<int>()});
  }
  return out;
}

TEST(BridgeAnswerScripts, CarryTheTextInAsciiChunks) {
  // [text, the script's literal, the text read back]
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {R"({"ok":true,"value":[1,"a"]})", R"({\"ok\":true,\"value\":[1,\"a\"]})", R"({"ok":true,"value":[1,"a"]})"},
      {R"("back\\slash")", R"(\"back\\\\slash\")", R"("back\\slash")"},
      {"caf\xc3\xa9 \xe2\x80\xa8", R"(caf\u00e9 \u2028)", "caf\xc3\xa9 \xe2\x80\xa8"},
      {"\xf0\x9f\x98\x80", R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      // Not UTF-8: a stray continuation byte, a cut sequence, an overlong
      // form and an encoded surrogate each read as U+FFFD per byte.
      {"a\x80"
       "b",
       R"(a\ufffdb)",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82", R"(\ufffd\ufffd)", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", R"(\ufffd\ufffd)", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {std::string("nul\0", 4), R"(nul\u0000)", std::string("nul\0", 4)},
  };
  for (const auto& [text, literal, back] : cases) {
    SCOPED_TRACE(literal);
    auto scripts = bridge_answer_scripts("k3.7", text);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], "__QUORVANE__.part([\"k3.7\",\"" + literal + "\",1])");
    auto args = read_scripts(scripts);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].chunk, back);
  }
}

TEST(BridgeAnswerScripts, SplitALongAnswerNeverInsideACharacter) {
  // Emoji at every offset across the chunk boundaries.
  for (size_t shift = 0; shift < 4; ++shift) {
    std::string text(shift, 'x');
    for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? "\xf0\x9f\x98\x80" : i % 5 == 0 ? "\"" : "ab\xc3\xa9";
    auto args = read_scripts(bridge_answer_scripts("s.1", text));
    ASSERT_GT(args.size(), 3u);
    std::string joined;
    for (size_t n = 0; n < args.size(); ++n) {
      EXPECT_EQ(args[n].call, "s.1");
      EXPECT_EQ(args[n].last, n + 1 == args.size() ? 1 : 0);
      joined += args[n].chunk;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(BridgeAnswerScripts, NoneForANameThatIsNotPlain) {
  for (std::string name : {std::string(), std::string("a\"b"), std::string("a b"), std::string("caf\xc3\xa9"),
                           std::string(kBridgeCallNameLimit + 1, 'k')})
    EXPECT_TRUE(bridge_answer_scripts(name, "{}").empty()) << name;
  EXPECT_EQ(bridge_answer_scripts(std::string(kBridgeCallNameLimit, 'k'), "{}").size(), 1u);
}

TEST(BridgeMessage, FailureTexts) {
  const std::string unreadable = "the host bridge could not read the message: ";
  struct Case {
    std::string text;
    std::string starts;
  };
  const std::string deep =
      R"({"token":"t0k3n","cmd":"x","payload":)" + std::string(500, '[') + std::string(500, ']') + "}";
  const Case cases[] = {
      {R"({"token":"t0k3n","cmd":"x","payload":{"n":1e400}})", unreadable},  // out of range
      {R"({"token":"t0k3n","cmd":"x","cmd":"y"})", unreadable},              // duplicate key
      {deep, unreadable},                                                    // nesting
      {R"({"token":"t0k3n","cmd":"x","payl)", unreadable},                   // truncated
      {"", unreadable},
      {R"({"token":"other","cmd":"x"})", "the host bridge answers only the application's own page"},
      {R"({"cmd":"x"})", "the host bridge answers only the application's own page"},
      {R"({"token":"t0k3n"})", "invalid bridge message"},
      {R"(["t0k3n","x"])", "invalid bridge message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto r = read_bridge_message(c.text, kToken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.starts, 0), 0u) << r.error();
  }
}

TEST(BridgeMessage, SizeLimitAdmitsTheLargestSend) {
  // 25 MiB of attachments as base64, with a megabyte of text and HTML.
  const size_t attachment_b64 = (25u << 20) / 3 * 4 + 4;
  std::string send = R"({"token":"t0k3n","cmd":"send_message","payload":{"message":{"html":")" +
                     std::string(1u << 20, 'h') + R"(","attachments":[{"name":"a","mimeType":"x/y","data":")" +
                     std::string(attachment_b64, 'A') + R"("}]}}})";
  auto ok = read_bridge_message(send, kToken);
  ASSERT_TRUE(ok) << ok.error().substr(0, 200);
  EXPECT_EQ(ok->cmd, "send_message");

  std::string huge = R"({"token":"t0k3n","cmd":"x","payload":")" + std::string(kBridgeMessageLimit, 'A') + "\"}";
  auto r = read_bridge_message(huge, kToken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the message to the host is too large (65 MB; the limit is 64 MB)");
}

TEST(BridgeParts, PutsPartsBackTogether) {
  BridgeParts parts;
  auto whole = parts.add(R"({"token":"t"})");
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, R"({"token":"t"})");
  // Two messages in parts at once, interleaved.
  for (const char* part : {"\x01"
                           "1:{\"to",
                           "\x01"
                           "2:[1,",
                           "\x01"
                           "1:ken\":"}) {
    auto r = parts.add(part);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  auto two = parts.add(
      "\x01"
      "2.2]");
  ASSERT_TRUE(two && *two);
  EXPECT_EQ(**two, "[1,2]");
  auto one = parts.add(
      "\x01"
      "1.\"t\"}");
  ASSERT_TRUE(one && *one);
  EXPECT_EQ(**one, R"({"token":"t"})");
  // A single last part is the whole message.
  auto single = parts.add(
      "\x01"
      "7.{}");
  ASSERT_TRUE(single && *single);
  EXPECT_EQ(**single, "{}");
}

TEST(BridgeParts, RefusesMalformedPartsAndTooMuch) {
  BridgeParts parts;
  for (const char* bad : {"\x01", "\x01:x",
                          "\x01"
                          "123456789012345678901234:x"}) {
    auto r = parts.add(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid bridge message");
  }
  const std::string chunk(kBridgePartChars, 'A');
  std::optional<std::string> refusal;
  for (size_t sent = 0; sent <= kBridgeMessageLimit && !refusal; sent += chunk.size()) {
    auto r = parts.add(
        "\x01"
        "9:" +
        chunk);
    if (!r) refusal = r.error();
  }
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->rfind("the message to the host is too large", 0), 0u);
  // The dropped message starts afresh.
  auto again = parts.add(
      "\x01"
      "9.{}");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, "{}");
}

// A page that loads again (a reload mid-way through large calls) leaves
// messages half sent; the new page's part ids start again at 1. Its calls
// read whole, and what the page before it left is dropped.
TEST(BridgeParts, APageThatLoadsAgainStartsAfresh) {
  // Sends `text` under `id` in parts of kBridgePartChars; with `last`
  // false the last part is held back, as a page that went away leaves it.
  auto send = [](BridgeParts& parts, const std::string& id, const std::string& text, bool last) {
    Expected<std::optional<std::string>, std::string> r = std::optional<std::string>();
    for (size_t at = 0; at < text.size(); at += kBridgePartChars) {
      const bool end = at + kBridgePartChars >= text.size();
      if (end && !last) break;
      r = parts.add("\x01" + id + (end ? "." : ":") + text.substr(at, kBridgePartChars));
      if (!r) return r;
    }
    return r;
  };
  auto message = [](size_t bytes, char fill) {
    const std::string head = R"({"token":"t","cmd":"save_signatures","payload":")";
    return head + std::string(bytes - head.size() - 2, fill) + R"("})";
  };
  struct Row {
    const char* name;
    size_t left_bytes;  // of the page before, under ids "1" and "2"
    size_t new_bytes;   // the new page's first call, id "1"
  } rows[] = {
      {"a call in parts after a reload mid-parts", 3 * kBridgePartChars, 2 * kBridgePartChars + 100},
      {"30 MB after a reload mid-way through 40 MB", size_t(40) << 20, size_t(30) << 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BridgeParts parts;
    ASSERT_TRUE(send(parts, "1", message(row.left_bytes, 'o'), false));
    ASSERT_TRUE(send(parts, "2", message(kBridgePartChars + 1, 'o'), false));
    // All but the last part of each.
    EXPECT_EQ(parts.drop_all(), (row.left_bytes - 1) / kBridgePartChars * kBridgePartChars + kBridgePartChars);
    const std::string fresh = message(row.new_bytes, 'n');
    auto whole = send(parts, "1", fresh, true);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_TRUE(*whole);
    EXPECT_TRUE(**whole == fresh);
    // Nothing of either page is left.
    EXPECT_EQ(parts.drop_all(), 0u);
  }
}

// Each page names its part ids with its own random name ("<page>-<n>"),
// and a page that is gone (it loaded again, or its process ended) may still
// have parts on their way: the engine hands them over after the new
// document's commit. None of them may start or continue a message, and the
// next page's parts, numbered from 1 again, read whole however theirs and
// the gone page's interleave.
TEST(BridgeParts, APagesPartsAreItsOwn) {
  auto part = [](const std::string& id, const std::string& text, bool last) {
    return "\x01" + id + (last ? "." : ":") + text;
  };
  const std::string gone = "the page that sent this part has gone";
  const std::string longest_page(16, 'z'), longest_serial(20, '9');
  // One step: the part (or "|" for the page's end) and what it gives:
  // "more" (a part taken), "refused: <text>", or the whole message.
  struct Step {
    std::string in, out;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"a page's message in parts", {{part("p1-1", "[1,", false), "more"}, {part("p1-1", "2]", true), "[1,2]"}}},
      {"the longest page name beside the longest serial",
       {{part(longest_page + "-" + longest_serial, "{", false), "more"},
        {part(longest_page + "-" + longest_serial, "}", true), "{}"}}},
      {"the gone page's late parts after the next page's first",
       {{part("old-1", "[\"old", false), "more"},
        {"|", ""},
        {part("new-1", "[\"new", false), "more"},
        {part("old-1", "er\",", false), "refused: " + gone},
        {part("old-1", "1]", true), "refused: " + gone},
        {part("new-1", "\"]", true), "[\"new\"]"}}},
      {"the gone page's late part before the next page's first",
       {{part("old-1", "[", false), "more"},
        {"|", ""},
        {part("old-1", "2,", false), "refused: " + gone},
        {part("new-1", "[3,", false), "more"},
        {part("new-1", "4]", true), "[3,4]"}}},
      {"a message the gone page starts late, after one it finished",
       {{part("old-1", "[", false), "more"},
        {part("old-1", "1]", true), "[1]"},
        {"|", ""},
        {part("old-2", "[2", false), "refused: " + gone},
        {part("old-2", "]", true), "refused: " + gone},
        {part("new-1", "[5]", true), "[5]"}}},
      {"pages gone one after another",
       {{part("a-1", "[", false), "more"},
        {"|", ""},
        {part("b-1", "[", false), "more"},
        {"|", ""},
        {part("a-1", "0]", true), "refused: " + gone},
        {part("b-1", "0]", true), "refused: " + gone},
        {part("c-1", "[6]", true), "[6]"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BridgeParts parts;
    for (const Step& step : row.steps) {
      SCOPED_TRACE(step.in);
      if (step.in == "|") {
        parts.drop_all();
        continue;
      }
      auto r = parts.add(step.in);
      EXPECT_EQ(!r ? "refused: " + r.error() : !*r ? std::string("more") : **r, step.out);
    }
    // Nothing of any page is left over.
    EXPECT_EQ(parts.drop_all(), 0u);
  }
}

}  // namespace
}  // namespace qv
