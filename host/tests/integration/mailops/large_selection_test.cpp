// Commands over large selections: 20,000 message ids become UID sets of
// ranges, split into commands under the server's line limit.
#include <gtest/gtest.h>

#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;

struct LargeSelection : MailOpsFixture {
  void SetUp() override { start(true); }
};

Value folder(MailOpsFixture& f, const std::string& id) {
  for (const auto& x : f.ok("list_folders", Value::object()))
    if (x["id"] == id) return x;
  return nullptr;
}

TEST_F(LargeSelection, TwentyThousandIdsAgainstDovecot) {
  std::vector<std::string> messages;
  // 3,000 messages; the ids name UIDs beyond them too, which a UID set may.
  for (int i = 1; i <= 3000; ++i) messages.push_back("Subject: " + std::to_string(i) + "\r\n\r\nx\r\n");
  put("Big", messages);
  put("Moved", {});

  // Every third UID left out: 20,000 ids (up to UID 30,000) that shrink to
  // no fewer than 10,000 ranges, more than one command line can hold.
  Value scattered = Value::array();
  for (int u = 30000; u >= 1; --u)
    if (u % 3 != 0) scattered.push_back(std::to_string(u));
  ASSERT_EQ(scattered.size(), 20000u);
  ok("set_read", {{"folderId", "Big"}, {"messageIds", scattered}, {"read", true}});
  EXPECT_GT(proxy->client_lines_with("UID STORE"), 1u);
  Value big = folder(*this, "Big");
  EXPECT_EQ(big["total"], 3000);
  EXPECT_EQ(big["unread"], 1000);  // the multiples of 3

  // All 20,000 ("select all"): one range.
  Value all = Value::array();
  for (int u = 1; u <= 20000; ++u) all.push_back(std::to_string(u));
  ok("move_messages", {{"folderId", "Big"}, {"messageIds", all}, {"destFolderId", "Moved"}});
  EXPECT_EQ(proxy->client_lines_with("UID MOVE 1:20000 "), 1u);
  EXPECT_EQ(folder(*this, "Big")["total"], 0);
  EXPECT_EQ(folder(*this, "Moved")["total"], 3000);
}

TEST_F(LargeSelection, ErrorTextsQuoteOnlyAShortPrefix) {
  const std::string huge(8 << 20, 'z');
  struct Case {
    std::string command;
    Value args;
  };
  const Case cases[] = {
      {"list_folders", {{"accountId", huge}}},
      {"set_read", {{"accountId", id}, {"folderId", "INBOX"}, {"messageIds", {huge}}, {"read", true}}},
      {"get_message", {{"accountId", id}, {"folderId", "INBOX"}, {"messageId", huge}}},
      {"set_flag", {{"accountId", id}, {"folderId", "INBOX"}, {"messageIds", {"1"}}, {"color", huge}}},
      {huge, Value::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 20));
    auto r = call(app, c.command, c.args);
    EXPECT_FALSE(r.ok);
    // A name that is no command gets the shell's text.
    std::string text = r.dispatched ? r.value.get<std::string>() : command_not_found_text(c.command);
    EXPECT_LT(text.size(), 300u) << text.substr(0, 300);
  }
}

}  // namespace
}  // namespace qv::test
