/*
 * Checks the helpers for command-line AI tools. They build the tool search path from a home folder
 * and PATH, look a tool up along that path, give each provider's tool name, and turn a finished
 * run's exit state, outputs and optional reply file into reply text or a plain failure message.
 * Each case's name is streamed into its failure message.
 */
#include <gtest/gtest.h>

#include "ai/cli_reply.hpp"
#include "ai/cli_tools.hpp"
#include "support/ai_env.hpp"

namespace qv::ai {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;
using test::write_tool;

// The home-relative folders expected for a home of /home/me, in order; rows add the two fixed
// system folders and then PATH entries after these.
const std::string kHomeFolders =
    "/home/me/.local/bin:/home/me/.claude/local:/home/me/.npm-global/bin:/home/me/.bun/bin:/home/me/.volta/bin:"
    "/home/me/AppData/Roaming/npm";

TEST(CliSearchPath, Forms) {
  using O = std::optional<std::string>;
  // home and path are optional so a row can mean an unset variable, which is not the same as one
  // set to an empty string.
  struct Case {
    const char* name;
    O home, path;
    std::string want;
  } cases[] = {
      {"nothing set", {}, {}, "/opt/homebrew/bin:/usr/local/bin"},
      {"home only", "/home/me", {}, kHomeFolders + ":/opt/homebrew/bin:/usr/local/bin"},
      {"home with a trailing slash", "/home/me/", {}, kHomeFolders + ":/opt/homebrew/bin:/usr/local/bin"},
      {"PATH copy of a home folder is a duplicate", "/home/me", "/usr/bin://home/me/.local/bin/./:/usr/bin/",
       kHomeFolders + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin"},
      {"letter case counts", {}, "/Tools:/tools", "/opt/homebrew/bin:/usr/local/bin:/Tools:/tools"},
      {"empty and relative entries are never searched",
       {},
       ":bin:./x::/usr/bin:",
       "/opt/homebrew/bin:/usr/local/bin:/usr/bin"},
      {"an empty home gives no relative folders", "", "/usr/bin", "/opt/homebrew/bin:/usr/local/bin:/usr/bin"},
      {"a home with a colon cannot be written", "/home/a:b", {}, "/opt/homebrew/bin:/usr/local/bin"},
      {"a dot-dot stays a component of its own", {}, "/a/../b:/b", "/opt/homebrew/bin:/usr/local/bin:/a/../b:/b"},
  };
  // In the duplicate row, PATH's /usr/bin is kept. //home/me/.local/bin/./ normalizes to a home
  // folder already listed, and /usr/bin/ matches /usr/bin, so both are dropped; the result keeps
  // /usr/bin once.
  for (auto& c : cases) EXPECT_EQ(build_cli_search_path(c.home, c.path), c.want) << c.name;
}

// Changing PATH after the first call must not change the returned path. PATH is set back
// afterwards so later tests see the old value.
TEST(CliSearchPath, BuiltOncePerProcess) {
  const std::string first = cli_search_path();
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", "/somewhere/else", 1);
  EXPECT_EQ(cli_search_path(), first);
  ::setenv("PATH", saved.c_str(), 1);
}

TEST(CliLookup, FolderOrderThenExecutableFilesOnly) {
  TempDir dir;
  auto a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  fs::create_directories(a / "claude");  // a folder of that name does not count
  write_tool(b, "claude", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);  // not executable
  write_tool(c, "claude", "exit 0\n");
  write_tool(a, "codex", "exit 0\n");
  write_tool(c, "codex", "exit 0\n");
  fs::create_directories(dir.path() / "d");
  fs::create_symlink(c / "claude", dir.path() / "d" / "gemini");  // links are followed
  // Folders are searched a, b, c, d. For claude, a holds only a folder and b's file is not
  // executable, so c wins; codex is found in a first.
  std::string path = a.string() + ":" + b.string() + ":" + c.string() + ":" + (dir.path() / "d").string();
  EXPECT_EQ(find_cli_tool("claude", path), c / "claude");
  EXPECT_EQ(find_cli_tool("codex", path), a / "codex");
  EXPECT_EQ(find_cli_tool("gemini", path), dir.path() / "d" / "gemini");
  EXPECT_EQ(find_cli_tool("claude", a.string()), std::nullopt);
  EXPECT_EQ(find_cli_tool("claude", ""), std::nullopt);
  EXPECT_EQ(find_tool_in_dir("relative", "claude"), std::nullopt);
}

TEST(CliToolNames, ByProvider) {
  EXPECT_EQ(cli_tool_name(settings::AiProvider::ClaudeCode), "claude");
  EXPECT_EQ(cli_tool_name(settings::AiProvider::Codex), "codex");
  EXPECT_EQ(cli_tool_name(settings::AiProvider::GeminiCli), "gemini");
  EXPECT_EQ(cli_tool_name(settings::AiProvider::Ollama), "");
}

TEST(CliReply, Outcomes) {
  using O = std::optional<std::string>;
  // Nonblank lines here are a, b, c and d; a failure message keeps the last three, trimmed and
  // joined by spaces: b c d.
  const std::string five_lines = "a\n\n  b  \nc\r\nd";
  struct Case {
    const char* name;
    settings::AiProvider p;
    bool ok;
    std::string out, err;
    O file;
    bool reply;  // true: the text is the reply; false: the failure message
    std::string text;
  } cases[] = {
      {"claude result trimmed",
       settings::AiProvider::ClaudeCode,
       true,
       R"({"result":" \n Hello\t","is_error":false})",
       "",
       {},
       true,
       "Hello"},
      {"claude is_error with text",
       settings::AiProvider::ClaudeCode,
       true,
       R"({"result":" Bad key ","is_error":true})",
       "",
       {},
       false,
       "Bad key"},
      {"claude exit 1 without result",
       settings::AiProvider::ClaudeCode,
       false,
       R"({"is_error":false})",
       "stderr text",
       {},
       false,
       "Claude Code reported an error"},
      {"claude exit 1 with empty result",
       settings::AiProvider::ClaudeCode,
       false,
       R"({"result":""})",
       "",
       {},
       false,
       "Claude Code reported an error"},
      {"claude object without keys", settings::AiProvider::ClaudeCode, true, R"({"other":1})", "", {}, true, ""},
      {"claude array", settings::AiProvider::ClaudeCode, true, "[1,2]", "", {}, true, ""},
      {"claude is_error not boolean",
       settings::AiProvider::ClaudeCode,
       true,
       R"({"result":"x","is_error":"true"})",
       "",
       {},
       true,
       "x"},
      {"claude plain text", settings::AiProvider::ClaudeCode, true, "  plain words \n", "", {}, true, "plain words"},
      {"claude plain text, exit 1",
       settings::AiProvider::ClaudeCode,
       false,
       "l1\nl2\nl3\nl4\n",
       " \n",
       {},
       false,
       "l2 l3 l4"},
      {"codex reply file", settings::AiProvider::Codex, true, "progress", "", "\n\n done \n", true, "done"},
      {"codex reply file missing", settings::AiProvider::Codex, true, "o1\no2\no3\no4", "", {}, false, "o2 o3 o4"},
      {"codex reply file blank", settings::AiProvider::Codex, true, "", "", " \n", false, "The tool returned no reply"},
      {"codex exit 1 with a reply", settings::AiProvider::Codex, false, "", five_lines, "done", false, "b c d"},
      {"gemini reply", settings::AiProvider::GeminiCli, true, "\n answer \n", "warnings", {}, true, "answer"},
      {"gemini blank", settings::AiProvider::GeminiCli, true, " ", "\n", {}, false, "The tool returned no reply"},
      {"gemini exit 1 with a reply", settings::AiProvider::GeminiCli, false, "answer", five_lines, {}, false, "b c d"},
      {"a carriage return does not end a line",
       settings::AiProvider::GeminiCli,
       false,
       "",
       "x\ry\n",
       {},
       false,
       "x\ry"},
  };
  // When no reply is usable, the message comes from the last three nonblank lines of stderr, or of
  // stdout if stderr is blank (l1..l4 gives l2 l3 l4). A parsed Claude object that failed without
  // a nonempty result gives a fixed message whatever stderr holds.
  for (auto& c : cases) {
    auto r = cli_reply_text(c.p, c.ok, c.out, c.err, c.file);
    if (c.reply) {
      // gtest evaluates the streamed text only when the assertion fails, so error() is never
      // called on a successful result.
      ASSERT_TRUE(r) << c.name << ": " << r.error().display();
      EXPECT_EQ(*r, c.text) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind(), AppError::Kind::PlainMessage) << c.name;
      EXPECT_EQ(r.error().display(), c.text) << c.name;
    }
  }
}

// Each call moves i past the line it returns, skipping empty and whitespace-only lines and
// trimming the one returned; past the end it gives nullopt.
TEST(CliReply, NextNonblankLine) {
  std::vector<std::string_view> lines = {"", " a ", "\t", "b"};
  size_t i = 0;
  EXPECT_EQ(next_nonblank_line(lines, i), "a");
  EXPECT_EQ(next_nonblank_line(lines, i), "b");
  EXPECT_EQ(next_nonblank_line(lines, i), std::nullopt);
}

}  // namespace
}  // namespace qv::ai
