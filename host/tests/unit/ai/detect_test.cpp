/*
 * Tests how command-line AI tools are found in a temporary root's bin folder and probed for a
 * version, and how version_line picks version text from probe output. The Detector fixture renders
 * each found tool as provider|file name|version, so a whole detection compares as one string.
 */
#include "ai/detect.hpp"

#include "ai/cli_reply.hpp"

#include <gtest/gtest.h>

#include "support/ai_env.hpp"

namespace qv::ai {
namespace {

namespace fs = std::filesystem;
using qv::test::run_task;
using qv::test::TempDir;
using test::appears;
using test::gone;
using test::read_pid;
using test::services_with;
using test::write_tool;

struct Detector {
  std::shared_ptr<qv::test::TestApp> app = std::make_shared<qv::test::TestApp>();
  TempDir root;
  std::shared_ptr<AiServices> services = services_with({}, root.path());
  fs::path bin() const { return root.path() / "bin"; }

  std::string detect() {
    std::shared_ptr<const AiServices> s = services;
    auto tools = run_task(app->runtime(), detect_ai_tools(s));
    std::string out;
    for (auto& t : tools) {
      out += std::string(settings::ai_provider_name(t.provider)) + "|" + fs::path(t.path).filename().string() + "|" +
             (t.version ? *t.version : "null") + "\n";
    }
    return out;
  }
};

TEST(ToolVersion, FirstLine) {
  using O = std::optional<std::string>;
  struct Case {
    std::string out;
    O want;
  } cases[] = {
      {"1.2.3 (Claude Code)\nmore\n", "1.2.3 (Claude Code)"},
      {"  v2 \r\nx", "v2"},
      {"\nv3\n", {}},
      {"", {}},
      {"no newline", "no newline"},
  };
  // Only the first line counts, trimmed of spaces and a carriage return; a blank first line gives
  // no version even when later lines have text.
  for (auto& c : cases) EXPECT_EQ(version_line(c.out), c.want) << c.out;
}

TEST(Detect, NothingInstalled) {
  Detector d;
  EXPECT_EQ(d.detect(), "");
}

TEST(Detect, OnlyCodex) {
  Detector d;
  write_tool(d.bin(), "codex", "echo 'codex-cli 0.1'\n");
  EXPECT_EQ(d.detect(), "codex|codex|codex-cli 0.1\n");
}

TEST(Detect, AllThreeInOrderWithTheirProbes) {
  Detector d;
  // Reads its input: the probe's is empty, so it goes on at once.
  write_tool(d.bin(), "gemini", "cat; printf ' 0.9.1 \\r\\nbuild 7\\n'; exit 1\n");
  write_tool(d.bin(), "codex", "echo only on stderr >&2\n");
  write_tool(d.bin(), "claude", "[ \"$*\" = --version ] && printf '\\nversion on line two\\n'\n");
  // Claude's version is on line two and codex writes only to stderr, so both get null; gemini's
  // nonzero exit still yields a version. Results follow this provider order, not the order the
  // files were written.
  EXPECT_EQ(d.detect(), "claude-code|claude|null\ncodex|codex|null\ngemini-cli|gemini|0.9.1\n");
}

TEST(Detect, InvalidUtf8AndUnstartableFiles) {
  Detector d;
  write_tool(d.bin(), "claude", "printf 'caf\\351 2\\n'\n");
  std::ofstream(d.bin() / "codex") << "not a program\x01";
  fs::permissions(d.bin() / "codex", fs::perms::owner_all);
  // A byte that is not valid UTF-8 comes back replaced, and a file that cannot start is still
  // listed, without a version.
  EXPECT_EQ(d.detect(), "claude-code|claude|caf\xef\xbf\xbd 2\ncodex|codex|null\n");
}

// A probe that runs out of time: listed without a version, and the tool is
// left running.
TEST(Detect, HangingProbeIsLeftRunning) {
  Detector d;
  d.services->timing.version_probe = std::chrono::milliseconds(300);
  auto pidfile = d.root.path() / "pid";
  write_tool(d.bin(), "claude", "echo $$ > " + pidfile.string() + "; exec sleep 1000\n");
  EXPECT_EQ(d.detect(), "claude-code|claude|null\n");
  ASSERT_TRUE(appears(pidfile));
  pid_t pid = read_pid(pidfile);
  // Signal 0 only checks that the process still exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(gone(pid));  // and reaped
}

}  // namespace
}  // namespace qv::ai
