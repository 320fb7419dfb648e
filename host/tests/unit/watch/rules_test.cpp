// The watcher's rules that need no server: backoff, IDLE outcomes, refresh
// limits, new messages, Graph counts and snapshots, the payload, the signal
// queue and aborting tasks.
#include <gtest/gtest.h>

#include <atomic>

#include "providers/graph/inbox_watch.hpp"
#include "providers/imap/inbox_watch.hpp"
#include "support/test_app.hpp"
#include "support/watch_env.hpp"
#include "watch/notifier.hpp"
#include "watch/signal_queue.hpp"
#include "watch/sleep.hpp"
#include "watch/task_handle.hpp"

namespace qv::watch {
namespace {

using providers::classify_idle_responses;
using providers::graph_count;
using providers::IdleOutcome;
using providers::InboxSnapshot;
using providers::snapshot_from;

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Backoff, QuickFailuresDoubleUpToTheCapAndALongCycleStartsOver) {
  WatchTiming t;
  std::vector<long> waits;
  milliseconds d = t.backoff_initial;
  for (int i = 0; i < 9; ++i) {
    d = next_backoff(d, 1s, t);
    waits.push_back(std::chrono::duration_cast<seconds>(d).count());
  }
  EXPECT_EQ(waits, (std::vector<long>{10, 20, 40, 80, 160, 320, 600, 600, 600}));
  EXPECT_EQ(next_backoff(milliseconds(320'000), 121s, t), 5s);
  EXPECT_EQ(next_backoff(milliseconds(5'000), 120s, t), 10s) << "exactly 120 s counts as short";
  EXPECT_EQ(next_backoff(milliseconds(5'000), 121s, t), 5s);
}

net::imap::Untagged status(net::imap::Status s) {
  return net::imap::Untagged{net::imap::StatusText{s, std::nullopt, "x"}};
}

TEST(IdleOutcomes, OnlyUntaggedOkLinesKeepTheWait) {
  struct Case {
    const char* name;
    std::vector<net::imap::Untagged> responses;
    IdleOutcome outcome;
  } cases[] = {
      {"keep-alive", {status(net::imap::Status::Ok)}, IdleOutcome::Quiet},
      {"two keep-alives", {status(net::imap::Status::Ok), status(net::imap::Status::Ok)}, IdleOutcome::Quiet},
      {"EXISTS", {net::imap::Untagged{net::imap::ExistsData{3}}}, IdleOutcome::NewData},
      {"keep-alive then EXPUNGE",
       {status(net::imap::Status::Ok), net::imap::Untagged{net::imap::ExpungeData{1}}},
       IdleOutcome::NewData},
      {"NO", {status(net::imap::Status::No)}, IdleOutcome::NewData},
      {"BAD", {status(net::imap::Status::Bad)}, IdleOutcome::NewData},
      {"BYE", {status(net::imap::Status::Bye)}, IdleOutcome::NewData},
      {"FETCH", {net::imap::Untagged{net::imap::FetchData{}}}, IdleOutcome::NewData},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_idle_responses(c.responses), c.outcome) << c.name;
}

mail::MessagePage page_of(std::vector<std::pair<std::string, bool>> ids) {
  mail::MessagePage p;
  for (auto& [id, unread] : ids) {
    mail::MessageSummary m;
    m.id = id;
    m.unread = unread;
    p.messages.push_back(m);
  }
  return p;
}

TEST(Refresh, Limits) {
  auto sized = [](size_t n) {
    mail::MessagePage p;
    p.messages.resize(n);
    return std::optional<mail::MessagePage>(p);
  };
  EXPECT_EQ(refresh_limit(std::nullopt, true), 200u);
  EXPECT_EQ(refresh_limit(sized(150), true), 200u);
  EXPECT_EQ(refresh_limit(sized(650), true), 650u);
  EXPECT_EQ(refresh_limit(sized(1500), true), 1000u);
  EXPECT_EQ(refresh_limit(sized(500), false), 200u) << "Graph";
}

TEST(Refresh, NewMessagesAreUnreadAndUncached) {
  auto page = page_of({{"5", true}, {"4", false}, {"3", true}, {"2", true}});
  auto cached = std::optional(page_of({{"3", true}, {"1", false}}));
  auto ids = [](const std::vector<mail::MessageSummary>& v) {
    std::vector<std::string> out;
    for (auto& m : v) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(new_unread_messages(page, cached, true)), (std::vector<std::string>{"5", "2"}));
  EXPECT_TRUE(new_unread_messages(page, cached, false).empty()) << "first refresh of a notifier";
  EXPECT_TRUE(new_unread_messages(page, std::nullopt, true).empty()) << "no cached page";
}

// The notifier's memory: every new unread message is announced once, also
// when an interface listing wrote it into the cached page before the
// notifier's refresh, and never again afterwards.
TEST(Refresh, EachNewUnreadMessageIsAnnouncedOnce) {
  auto ids = [](const std::vector<mail::MessageSummary>& v) {
    std::vector<std::string> out;
    for (auto& m : v) out.push_back(m.id);
    return out;
  };
  using Ids = std::vector<std::string>;
  SeenMessages seen;
  auto first = page_of({{"2", true}, {"1", false}});
  // The first refresh of a notifier announces nothing.
  EXPECT_EQ(ids(seen.announce("INBOX", first, first, false)), Ids{});
  // 3 arrived and an interface listing cached it before this refresh.
  auto second = page_of({{"3", true}, {"2", true}, {"1", false}});
  EXPECT_EQ(ids(seen.announce("INBOX", second, second, true)), (Ids{"3"}));
  // Nothing new: nothing again, whatever the cached page holds.
  EXPECT_EQ(ids(seen.announce("INBOX", second, first, true)), Ids{});
  // 4 arrived read, 5 unread; 2 was marked unread again long ago and is no news.
  auto third = page_of({{"5", true}, {"4", false}, {"3", true}, {"2", true}, {"1", false}});
  EXPECT_EQ(ids(seen.announce("INBOX", third, std::nullopt, true)), (Ids{"5"}));
  // A page that is shorter for a while does not make old messages new.
  EXPECT_EQ(ids(seen.announce("INBOX", page_of({{"5", true}}), std::nullopt, true)), Ids{});
  EXPECT_EQ(ids(seen.announce("INBOX", third, third, true)), Ids{});

  // Before any refresh of its own succeeded, the cached page stands in.
  SeenMessages fresh;
  EXPECT_EQ(ids(fresh.announce("INBOX", third, first, true)), (Ids{"5", "3"}));
  SeenMessages none;
  EXPECT_EQ(ids(none.announce("INBOX", third, std::nullopt, true)), Ids{}) << "no cached page";
}

// The Inbox re-created on the server: the same UIDs name new messages
// under a new UIDVALIDITY, so what was seen under the old one says nothing
// about them.
TEST(Refresh, SeenMessagesAreKeptPerUidValidity) {
  auto listed = [](uint32_t validity, std::vector<std::pair<std::string, bool>> ids) {
    auto p = page_of(std::move(ids));
    p.sync = mail::SyncState{validity, 4};
    return p;
  };
  using Ids = std::vector<std::string>;
  auto ids = [](const std::vector<mail::MessageSummary>& v) {
    Ids out;
    for (auto& m : v) out.push_back(m.id);
    return out;
  };
  const auto before = listed(7, {{"2", true}, {"1", false}});
  const auto recreated = listed(8, {{"2", true}, {"1", true}});
  struct Case {
    const char* name;
    bool seen_before;  // the notifier refreshed the old listing itself
    std::optional<mail::MessagePage> cached;
    Ids announced;
  };
  const std::vector<Case> cases = {
      {"seen by the notifier under the old UIDVALIDITY", true, recreated, {"2", "1"}},
      {"only the cached page of the old UIDVALIDITY", false, before, {"2", "1"}},
      {"cached page already of the new UIDVALIDITY", false, recreated, {}},
  };
  for (const auto& c : cases) {
    SeenMessages seen;
    if (c.seen_before) seen.announce("INBOX", before, before, false);
    EXPECT_EQ(ids(seen.announce("INBOX", recreated, c.cached, true)), c.announced) << c.name;
  }
}

TEST(GraphCounts, OnlyNonNegativeIntegersCount) {
  struct Case {
    const char* json;
    uint32_t count;
  } cases[] = {
      {R"({"n":7})", 7},    {R"({"n":0})", 0},          {R"({})", 0},
      {R"({"n":"7"})", 0},  {R"({"n":-1})", 0},         {R"({"n":1.5})", 0},
      {R"({"n":null})", 0}, {R"({"n":4294967297})", 1}, {R"([])", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_count(*json::parse(c.json), "n"), c.count) << c.json;
}

TEST(GraphSnapshot, FromTheTwoAnswers) {
  auto folder = *json::parse(R"({"id":"AAMk=","totalItemCount":3,"unreadItemCount":2})");
  struct Case {
    const char* messages;
    std::optional<std::string> newest;
  } cases[] = {
      {R"({"value":[{"id":"m1"},{"id":"m0"}]})", "m1"},
      {R"({"value":[]})", std::nullopt},
      {R"({"value":{}})", std::nullopt},
      {R"({"value":[{"id":7}]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = snapshot_from(folder, *json::parse(c.messages));
    EXPECT_EQ(s, (InboxSnapshot{"AAMk=", 3, 2, c.newest})) << c.messages;
  }
  auto bare = snapshot_from(*json::parse(R"({"totalItemCount":1})"), *json::parse("{}"));
  EXPECT_EQ(bare, (InboxSnapshot{"", 1, 0, std::nullopt}));
  // Any field makes two snapshots differ; none equals only none.
  InboxSnapshot a{"f", 1, 1, std::nullopt};
  EXPECT_NE(a, (InboxSnapshot{"f", 1, 0, std::nullopt}));
  EXPECT_NE(a, (InboxSnapshot{"f", 1, 1, std::string("m")}));
  EXPECT_EQ(a, (InboxSnapshot{"f", 1, 1, std::nullopt}));
}

TEST(Payload, KeysInOrder) {
  MailChanged m;
  m.account_id = "a";
  m.folder_id = "INBOX";
  m.total = 4;
  m.unread = 2;
  auto v = json::to_value(m);
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"accountId", "folderId", "page", "newMessages", "total", "unread", "readAt"}));
  EXPECT_EQ(v["page"], json::to_value(mail::MessagePage{}));
  EXPECT_FALSE(v["page"].contains("sync"));
}

TEST(SignalQueueTest, CountsClosesAndWakes) {
  test::TestApp app(2);
  auto q = std::make_shared<SignalQueue>();
  {
    SignalSender s(q);
    s.send();
    s.send();
    s.send();
    EXPECT_EQ(q->pending(), 3u);
    EXPECT_TRUE(test::run_task(app.runtime(), q->receive()));
    EXPECT_EQ(q->take_all(), 2u);
    // A waiting receiver wakes on the next signal.
    std::thread later([&] {
      std::this_thread::sleep_for(20ms);
      s.send();
    });
    EXPECT_TRUE(test::run_task(app.runtime(), q->receive()));
    later.join();
    s.send();
  }
  // The sender is gone: what was queued is still taken, then the end.
  EXPECT_TRUE(q->closed());
  EXPECT_TRUE(test::run_task(app.runtime(), q->receive()));
  EXPECT_FALSE(test::run_task(app.runtime(), q->receive()));
  EXPECT_FALSE(q->send());
}

TEST(TaskHandleTest, AbortCutsASleepShortAndNothingRunsAfterIt) {
  test::TestApp app(2);
  auto after = std::make_shared<std::atomic<int>>(0);
  TaskHandle h = spawn_abortable(app.runtime().executor(), [after](std::shared_ptr<AbortState> abort) {
    return [](std::shared_ptr<AbortState> abort, std::shared_ptr<std::atomic<int>> after) -> Task<void> {
      co_await sleep_for(std::chrono::hours(1));
      if (abort->aborted()) co_return;
      ++*after;
    }(std::move(abort), after);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(h.finished());
  h.abort();
  h.abort();  // idempotent
  EXPECT_TRUE(test::eventually([&] { return h.finished(); }, 5s));
  EXPECT_EQ(after->load(), 0);
  h.abort();  // a finished task: no effect
}

}  // namespace
}  // namespace qv::watch
