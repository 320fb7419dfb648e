// A listing page agrees with what the server said while it was made: a
// message expunged by another client during the refresh of a cached page
// is simply gone, and a message the server answers twice is listed once.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "support/mailops_env.hpp"
#include "support/watch_env.hpp"

namespace qv::test {

using json::Value;

struct ListingConsistency : MailOpsFixture {
  void SetUp() override { start(/*via_proxy=*/true); }
  Value listing(const std::string& folder) {
    return {{"accountId", id}, {"folderId", folder}, {"offset", 0}, {"limit", 50}};
  }
};

TEST_F(ListingConsistency, ExpungeDuringTheRefreshOfACachedPage) {
  put("Shrinking", {test_message(1), test_message(2), test_message(3)});
  Value first = listing("Shrinking");
  first["limit"] = 2;
  ok("list_messages", first);
  // The refresh of the cached two asks their flags; another client expunges
  // the third, older message before the server answers, which it reports
  // with that answer. The page then holds every message there is.
  proxy->on_client_line("(UID FLAGS)", FaultProxy::Action::Hold);
  Value wider = listing("Shrinking");
  wider["limit"] = 3;
  auto refresh = std::async(std::launch::async, [&] { return call(app, "list_messages", wider); });
  ASSERT_TRUE(eventually([&] { return proxy->client_lines_with("(UID FLAGS)") > 0; }));
  ASSERT_EQ(dc.doveadm("expunge -u alice mailbox Shrinking uid 1"), 0);
  proxy->let_go();
  CallResult page = refresh.get();
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_EQ(subjects(page.value), (std::vector<std::string>{"Message 3", "Message 2"}));
  EXPECT_EQ(page.value["total"], 2);
}

TEST_F(ListingConsistency, AUidAnsweredTwiceIsListedOnce) {
  put("Repeats", {test_message(1), test_message(2)});
  // Message 2's answers claim UID 1 as well.
  proxy->edit_server_line("* 2 FETCH (", "UID 2", "UID 1", -1);
  const Value pages[] = {ok("list_messages", listing("Repeats")),
                         ok("search_messages", {{"folderId", "Repeats"}, {"query", "Body"}})};
  for (const auto& p : pages) {
    const auto listed = ids(p);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << p.dump();
    EXPECT_EQ(listed, (std::vector<std::string>{"1"}));
  }
}

}  // namespace qv::test
