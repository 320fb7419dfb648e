// The change notifier against the private Dovecot, where its refresh meets
// the rest of the application: an interface listing that saw a new message
// first, and an account removed while a refresh runs.
#include <atomic>

#include "support/watch_env.hpp"

namespace qv::test {
namespace {

size_t announced(const std::vector<json::Value>& changes, const std::string& subject) {
  size_t n = 0;
  for (const auto& c : changes)
    for (const auto& m : c["newMessages"]) n += m["subject"] == subject;
  return n;
}

struct NotifierMeetsTheApp : ImapWatchFixture {
  // While closed, look-ups wait (the watch task looks up only when a cycle
  // starts, so in the middle of one only the notifier's refresh waits here).
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);

  NotifierMeetsTheApp() {
    lookup = [closed = closed, waiting = waiting](
                 AppHandle& app, const std::string& account_id) -> Task<Result<std::shared_ptr<providers::Provider>>> {
      // The provider is found first: a refresh held here has it in hand.
      auto found = co_await live_provider(app, account_id);
      if (closed->load()) {
        ++*waiting;
        asio::steady_timer t(co_await asio::this_coro::executor);
        while (closed->load()) {
          t.expires_after(5ms);
          co_await t.async_wait(asio::use_awaitable);
        }
      }
      co_return found;
    };
  }
  json::Value list_inbox() {
    auto r =
        call(app, "list_messages", json::Value{{"accountId", id}, {"folderId", "INBOX"}, {"offset", 0}, {"limit", 50}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
};

// A message that arrives, is listed by the interface (its refresh, a folder
// switch) and only then reaches the notifier's refresh is still announced,
// exactly once.
TEST_F(NotifierMeetsTheApp, MessageListedFirstByTheInterfaceIsAnnouncedOnce) {
  use_imap(false);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") == 1; })) << joined();

  closed->store(true);
  dc.deliver("alice", "INBOX", plain_message("listed-first"));
  ASSERT_TRUE(eventually([&] { return waiting->load() == 1; })) << "the notifier's refresh did not start\n" << joined();
  auto page = list_inbox();
  ASSERT_EQ(page["messages"].size(), 1u);
  EXPECT_EQ(page["messages"][0]["subject"], "listed-first");
  closed->store(false);

  auto c = change_where([](const json::Value& v) { return announced({v}, "listed-first") > 0; });
  ASSERT_FALSE(c.is_null());
  EXPECT_EQ(c["unread"], 1);

  // Later refreshes (another delivery, a listing in between) do not announce it again.
  list_inbox();
  dc.deliver("alice", "INBOX", plain_message("second-one"));
  change_where([](const json::Value& v) { return announced({v}, "second-one") > 0; });
  EXPECT_EQ(announced(changes(), "listed-first"), 1u);
  EXPECT_EQ(announced(changes(), "second-one"), 1u);
}

// The account is removed while the notifier's refresh reads its Inbox: the
// page is not written back into the (deleted) cache, and no window hears of it.
TEST_F(NotifierMeetsTheApp, RefreshEndingAfterTheAccountWasRemovedLeavesNothing) {
  use_imap(false);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") == 1; })) << joined();

  // As the account removal does: under the account list's write lock the
  // record goes, the live provider and the cache folder with it.
  auto remove = [this]() -> Task<void> {
    auto g = co_await state->account_list.lock().write();
    state->account_list.value().clear();
    co_await state->drop_provider(id);
    std::error_code ec;
    std::filesystem::remove_all(state->mailboxes_root / id, ec);
  };
  closed->store(true);
  dc.deliver("alice", "INBOX", plain_message("after-removal"));
  ASSERT_TRUE(eventually([&] { return waiting->load() == 1; })) << joined();
  // The refresh has its provider in hand; the account goes now.
  ASSERT_TRUE(std::filesystem::exists(state->mailboxes_root / id));
  run_task(app->runtime(), remove());
  closed->store(false);

  // The next delivery's refresh finds no account: by then the one above has ended.
  dc.deliver("alice", "INBOX", plain_message("later"));
  ASSERT_TRUE(eventually([&] {
    return diag->count("inbox refresh for account " + id + " failed: account not found") >= 1;
  })) << joined();
  EXPECT_EQ(changes().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(state->mailboxes_root / id));
}

}  // namespace
}  // namespace qv::test
