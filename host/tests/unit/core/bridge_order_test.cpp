// The order in which a window's bridge calls reach the dispatcher: the
// order its page sent them, while large ones are read elsewhere and finish
// in any order.
#include "app/bridge_order.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

constexpr const char* kToken = "t0k3n";

// A call's message, large ones over the size read at once.
std::string message(const std::string& cmd, bool large) {
  std::string pad(large ? kBridgeInlineLimit + 1 : 8, 'p');
  return R"({"token":"t0k3n","cmd":")" + cmd + R"(","payload":{"pad":")" + pad + R"("}})";
}

struct Row {
  const char* name;
  // "A+L" / "A+s": window A sends a large or small call (named by the
  // window and its place, "A0", "A1", …); "read N": the Nth large message
  // read elsewhere is read now; "close A": window A is gone.
  std::vector<std::string> steps;
  std::vector<std::string> dispatched;  // in the order handed on
};

class BridgeOrderTable : public ::testing::TestWithParam<Row> {};

TEST_P(BridgeOrderTable, EachWindowsCallsAreHandedOnInTheirOrder) {
  const Row& row = GetParam();
  struct Job {
    std::function<BridgeCallOrder::Reading()> read;
    std::function<void(BridgeCallOrder::Reading)> done;
  };
  std::vector<Job> jobs;
  auto elsewhere = [&jobs](auto read, auto done) { jobs.push_back({std::move(read), std::move(done)}); };
  std::map<char, std::unique_ptr<BridgeCallOrder>> windows;
  std::map<char, int> sent;
  std::vector<std::string> dispatched;
  for (const std::string& step : row.steps) {
    if (step.rfind("read ", 0) == 0) {
      Job& job = jobs.at(std::stoul(step.substr(5)));
      job.done(job.read());
    } else if (step.rfind("close ", 0) == 0) {
      windows.erase(step[6]);
    } else {
      const char w = step[0];
      auto& order = windows[w];
      if (!order) order = std::make_unique<BridgeCallOrder>(elsewhere);
      const std::string cmd = std::string(1, w) + std::to_string(sent[w]++);
      order->add(message(cmd, step[2] == 'L'), kToken, [&dispatched](BridgeCallOrder::Reading reading) {
        dispatched.push_back(reading ? reading->cmd : "unreadable");
      });
    }
  }
  EXPECT_EQ(dispatched, row.dispatched);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BridgeOrderTable,
    ::testing::Values(Row{"LargeThenSmall", {"A+L", "A+s", "read 0"}, {"A0", "A1"}},
                      Row{"SmallThenLarge", {"A+s", "A+L", "read 0", "A+s"}, {"A0", "A1", "A2"}},
                      Row{"ManySmallAfterOneLarge",
                          {"A+L", "A+s", "A+s", "A+s", "A+s", "A+s", "A+s", "read 0"},
                          {"A0", "A1", "A2", "A3", "A4", "A5", "A6"}},
                      Row{"LargeOnesReadInReverse", {"A+L", "A+L", "A+s", "read 1", "read 0"}, {"A0", "A1", "A2"}},
                      Row{"LargeOnesOfWhichTheLaterIsReadFirst",
                          {"A+L", "A+s", "A+L", "read 1", "A+s", "read 0"},
                          {"A0", "A1", "A2", "A3"}},
                      // Another window's calls wait for nothing of this one's.
                      Row{"AcrossTwoWindows",
                          {"A+L", "B+s", "A+s", "B+L", "B+s", "read 1", "read 0"},
                          {"B0", "B1", "B2", "A0", "A1"}},
                      // A window that is gone gets nothing more: neither the large call
                      // read after it closed nor the calls waiting behind it.
                      Row{"WindowGoneWhileRead", {"A+L", "A+s", "close A", "read 0", "B+s"}, {"B0"}},
                      Row{"SameLabelAgainAfterClosing", {"A+L", "close A", "A+s", "read 0"}, {"A1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeOrder, AnUnreadableLargeMessageKeepsItsPlace) {
  std::vector<std::function<void()>> jobs;
  BridgeCallOrder order([&jobs](auto read, auto done) {
    jobs.push_back([read = std::move(read), done = std::move(done)] { done(read()); });
  });
  std::vector<std::string> seen;
  auto record = [&seen](BridgeCallOrder::Reading r) { seen.push_back(r ? r->cmd : r.error().substr(0, 43)); };
  order.add("{" + std::string(kBridgeInlineLimit, ' '), kToken, record);
  order.add(message("after", false), kToken, record);
  EXPECT_EQ(order.waiting(), 2u);
  jobs.at(0)();
  EXPECT_EQ(seen, (std::vector<std::string>{"the host bridge could not read the message:", "after"}));
  EXPECT_EQ(order.waiting(), 0u);
}

// A call handed on may send another of the same window at once (a command
// answered on the spot that the page follows up): it comes after the
// calls that were already waiting.
TEST(BridgeOrder, ACallAddedWhileHandingOnComesAfterTheWaitingOnes) {
  std::function<void()> job;
  BridgeCallOrder* self = nullptr;
  BridgeCallOrder order(
      [&job](auto read, auto done) { job = [read = std::move(read), done = std::move(done)] { done(read()); }; });
  self = &order;
  std::vector<std::string> seen;
  std::function<void(BridgeCallOrder::Reading)> record = [&](BridgeCallOrder::Reading r) {
    seen.push_back(r->cmd);
    if (r->cmd == "first") self->add(message("nested", false), kToken, record);
  };
  order.add(message("first", true), kToken, record);
  order.add(message("second", false), kToken, record);
  job();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "nested"}));
}

}  // namespace
}  // namespace qv
