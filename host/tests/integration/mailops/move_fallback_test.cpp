// A move falls back to copy, mark deleted and expunge only when the server
// refused UID MOVE; a connection that fails ends the attempt, and the retry
// after it never copies a second time.
#include <gtest/gtest.h>

#include "support/mailops_env.hpp"

namespace qv::test {

using json::Value;

struct MoveFallback : MailOpsFixture {
  void SetUp() override { start(/*via_proxy=*/true); }
  Value page(const std::string& folder) {
    return ok("list_messages", {{"folderId", folder}, {"offset", 0}, {"limit", 50}});
  }
};

TEST_F(MoveFallback, AFailedConnectionNeverCopiesTwice) {
  struct Case {
    const char* name;
    bool move_refused;    // the server answers UID MOVE with BAD
    const char* stalled;  // the command whose answer never comes
    size_t copies_sent;
  };
  const Case cases[] = {
      {"move unanswered", false, "UID MOVE", 0},
      {"copy unanswered after a refused move", true, "UID COPY", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = "MoveFrom" + std::to_string(++n), to = "MoveTo" + std::to_string(n);
    put(from, {test_message(1)});
    put(to, {});
    const Value listed = page(from);
    proxy->clear_transcript();
    if (c.move_refused) proxy->on_client_line("UID MOVE", FaultProxy::Action::Reply, "{tag} BAD Unknown command", -1);
    proxy->on_client_line(c.stalled, FaultProxy::Action::Stall);
    Value args = {{"folderId", from}, {"destFolderId", to}};
    args["messageIds"] = Value::array({listed["messages"][0]["id"]});
    args["accountId"] = id;
    (void)call(app, "move_messages", args);
    proxy->clear_rules();
    EXPECT_EQ(proxy->client_lines_with("UID COPY"), c.copies_sent);
    EXPECT_EQ(subjects(page(to)).size(), size_t{1});
  }
}

}  // namespace qv::test
