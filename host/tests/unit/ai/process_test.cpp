#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "support/ai_env.hpp"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using ai::test::appears;
using ai::test::gone;
using ai::test::read_pid;
using ai::test::write_tool;
using qv::test::run_task;
using qv::test::TempDir;

struct Run {
  pid_t pid = 0;
  Expected<Finished, RunError> result;
};

// Spawns `spec`, writes `input`, and drops the handle at the end.
Run run(Runtime& rt, ProcessSpec spec, std::string input, RunLimits limits) {
  return run_task(rt, [](ProcessSpec spec, std::string input, RunLimits limits) -> Task<Run> {
    auto ex = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(ex, spec);
    if (!child) {
      ADD_FAILURE() << "spawn failed: " << child.error().message;
      co_return Run{0, unexpected(RunError{})};
    }
    Run r{(*child)->pid(), unexpected(RunError{})};
    r.result = co_await (*child)->communicate(std::move(input), limits);
    co_return r;
  }(std::move(spec), std::move(input), limits));
}

RunLimits generous() { return RunLimits{std::chrono::seconds(30), std::chrono::seconds(30), 0}; }

TEST(Process, InputReachesTheChildAndOutputsComeBack) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "cat; echo to-err >&2; exit 3\n");
  auto r = run(rt, ProcessSpec{tool}, "hello\nworld", generous());
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->out, "hello\nworld");
  EXPECT_EQ(r.result->err, "to-err\n");
  EXPECT_EQ(r.result->exit_code, 3);
  EXPECT_TRUE(gone(r.pid));
}

// The child fills its output pipe before it reads any input, while we still
// write ours: both sides must keep moving.
TEST(Process, NoDeadlockWhenTheChildWritesBeforeItReads) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; wc -c\n");
  std::string input(2'000'000, 'x');
  auto r = run(rt, ProcessSpec{tool}, input, generous());
  ASSERT_TRUE(r.result) << static_cast<int>(r.result.error().kind);
  EXPECT_EQ(r.result->out.size(), 3'000'000u + std::string("2000000\n").size());
  EXPECT_EQ(r.result->out.substr(3'000'000), "2000000\n");
  EXPECT_EQ(r.result->err.size(), 2'000'000u);
  EXPECT_EQ(r.result->exit_code, 0);
}

TEST(Process, SettingsReachTheChild) {
  Runtime rt(2);
  TempDir dir;
  fs::create_directories(dir.path() / "cwd");
  struct Case {
    const char* name;
    ProcessSpec spec;
    std::string out;
  };
  ProcessSpec env{"/usr/bin/printenv", {"PATH", "QV_UNSET_HERE"}, {{"PATH", "/x:/y"}, {"QV_UNSET_HERE", "v"}}};
  ProcessSpec cwd{"/bin/pwd"};
  cwd.cwd = dir.path() / "cwd";
  // Nothing but the three standard streams (and ls's own directory handle).
  ProcessSpec fds{"/bin/ls", {"/proc/self/fd"}};
  ProcessSpec null_in{"/bin/cat"};
  null_in.in = Stdio::Null;
  ProcessSpec empty_arg{"/usr/bin/printf", {"[%s]", "", "a b"}};
  Case cases[] = {
      {"environment", env, "/x:/y\nv\n"},           {"working folder", cwd, (dir.path() / "cwd").string() + "\n"},
      {"descriptors", fds, "0\n1\n2\n3\n"},         {"null input", null_in, ""},
      {"arguments as given", empty_arg, "[][a b]"},
  };
  for (auto& c : cases) {
    auto r = run(rt, c.spec, "", generous());
    ASSERT_TRUE(r.result) << c.name;
    EXPECT_EQ(r.result->out, c.out) << c.name;
    EXPECT_EQ(r.result->exit_code, 0) << c.name;
  }
}

TEST(Process, StartFailuresCarryTheSystemsReason) {
  Runtime rt(2);
  TempDir dir;
  auto plain = write_tool(dir.path(), "plain", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  auto garbage = dir.path() / "garbage";
  std::ofstream(garbage) << "\x7f"
                            "ELF not really";
  fs::permissions(garbage, fs::perms::owner_all);
  struct Case {
    fs::path program;
    std::string text;
  } cases[] = {
      {dir.path() / "missing", "No such file or directory (os error 2)"},
      {garbage, "Exec format error (os error 8)"},
  };
  for (auto& c : cases) {
    auto r = run_task(rt, [](fs::path p) -> Task<std::string> {
      auto ex = co_await asio::this_coro::executor;
      auto child = ChildProcess::spawn(ex, ProcessSpec{p});
      co_return child ? std::string("started") : child.error().message;
    }(c.program));
    EXPECT_EQ(r, c.text) << c.program;
  }
  // As root a file without any execute bit still cannot be started.
  auto r = run_task(rt, [](fs::path p) -> Task<bool> {
    auto ex = co_await asio::this_coro::executor;
    auto child = ChildProcess::spawn(ex, ProcessSpec{p});
    co_return static_cast<bool>(child);
  }(plain));
  EXPECT_FALSE(r);
}

// A wait that runs out, with the handle dropped: the child and what it
// started are killed and reaped.
TEST(Process, DroppedAfterTheWaitLimitKillsTheWholeGroup) {
  Runtime rt(2);
  TempDir dir;
  auto pidfile = dir.path() / "sleeper";
  auto tool = write_tool(dir.path(), "t", "sleep 1000 & echo $! > " + pidfile.string() + "\nwait\n");
  auto r = run(rt, ProcessSpec{tool}, "", RunLimits{std::chrono::seconds(30), std::chrono::milliseconds(300), 0});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().kind, RunError::Kind::WaitLimit);
  ASSERT_TRUE(appears(pidfile));
  EXPECT_TRUE(gone(r.pid));
  EXPECT_TRUE(gone(read_pid(pidfile)));
}

// A tool that never reads its input, with more input than a pipe holds.
TEST(Process, WriteLimitBoundsAChildThatNeverReads) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "exec sleep 1000\n");
  auto r = run(rt, ProcessSpec{tool}, std::string(1 << 20, 'x'),
               RunLimits{std::chrono::milliseconds(300), std::chrono::seconds(30), 0});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().kind, RunError::Kind::WriteLimit);
  EXPECT_TRUE(gone(r.pid));
}

// Left running on drop: still alive after the handle is gone, and reaped
// (no zombie left) once it ends.
TEST(Process, LeftRunningIsReapedWhenItEnds) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "exec sleep 1000\n");
  ProcessSpec spec{tool};
  spec.in = Stdio::Null;
  spec.kill_on_drop = false;
  auto r = run(rt, spec, "", RunLimits{{}, std::chrono::milliseconds(200), 0});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().kind, RunError::Kind::WaitLimit);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::kill(r.pid, 0), 0);
  ::kill(r.pid, SIGTERM);
  EXPECT_TRUE(gone(r.pid));
}

TEST(Process, OutputPastTheCapKillsTheChild) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "head -c 5000000 /dev/zero; sleep 1000\n");
  auto r = run(rt, ProcessSpec{tool}, "", RunLimits{{}, std::chrono::seconds(30), 1 << 20});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().kind, RunError::Kind::Output);
  EXPECT_TRUE(gone(r.pid));
}

// A child that exits without reading: the write fails with EPIPE (or the
// exit is seen first); the host is not ended by SIGPIPE either way.
TEST(Process, ChildThatClosesItsInputEarly) {
  Runtime rt(2);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "exec 0<&-; echo closed\n");
  auto r = run(rt, ProcessSpec{tool}, std::string(4 << 20, 'x'), generous());
  if (r.result) {
    EXPECT_EQ(r.result->out, "closed\n");
  } else {
    EXPECT_EQ(r.result.error().kind, RunError::Kind::Write);
    EXPECT_EQ(r.result.error().io.message, "Broken pipe (os error 32)");
  }
}

// Many short children one after another: every exit is seen, none waits
// for the limit.
TEST(Process, ManyShortChildrenInARow) {
  Runtime rt(4);
  TempDir dir;
  auto tool = write_tool(dir.path(), "t", "cat\n");
  auto results = run_task(rt, [](fs::path tool) -> Task<std::vector<std::string>> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::string> outs;
    for (int round = 0; round < 40; ++round) {
      auto child = ChildProcess::spawn(ex, ProcessSpec{tool});
      if (!child) co_return outs;
      auto r = co_await (*child)->communicate("n" + std::to_string(round),
                                              RunLimits{std::chrono::seconds(30), std::chrono::seconds(30), 0});
      outs.push_back(r ? r->out : std::string("failed"));
    }
    co_return outs;
  }(tool));
  ASSERT_EQ(results.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(results[i], "n" + std::to_string(i));
}

}  // namespace
}  // namespace qv::platform
