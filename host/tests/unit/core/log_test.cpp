#include "base/core/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Puts a collecting sink in place for one test and the previous one back.
struct Collect {
  std::vector<std::string> lines;
  log::Sink previous;
  Collect() {
    previous = log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Collect() { log::set_sink(std::move(previous)); }
};

TEST(Log, LinesReachTheSinkFormatted) {
  Collect c;
  log::line("[send] {}: couldn't file a copy in {}: {}", "ann@example.org", "Sent", "NO quota");
  log::line("plain {braces} stay");
  EXPECT_EQ(c.lines, (std::vector<std::string>{"[send] ann@example.org: couldn't file a copy in Sent: NO quota",
                                               "plain {braces} stay"}));
}

// A server's text with line breaks must not forge a second line.
TEST(Log, LineBreaksInsideALineBecomeSpaces) {
  Collect c;
  log::line("[sendAs] {}: {}", "403 Forbidden", "{\r\n \"error\": 1\n}\n[watch] forged");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "[sendAs] 403 Forbidden: {   \"error\": 1 } [watch] forged");
}

TEST(Log, SetSinkAnswersThePreviousOne) {
  std::vector<std::string> first, second;
  auto before = log::set_sink([&](std::string_view l) { first.emplace_back(l); });
  auto mine = log::set_sink([&](std::string_view l) { second.emplace_back(l); });
  log::line("to second");
  ASSERT_TRUE(mine);
  mine("to first");
  log::set_sink(std::move(before));
  log::line("to neither");  // the original sink again
  EXPECT_EQ(first, std::vector<std::string>{"to first"});
  EXPECT_EQ(second, std::vector<std::string>{"to second"});
}

}  // namespace
}  // namespace qv
