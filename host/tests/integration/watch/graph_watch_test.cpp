// The Graph Inbox snapshot and the Graph watch step against the local Graph,
// and the watch task's own life: backoff lines, the end when the account is
// gone.
#include "mail/page_cache.hpp"
#include "providers/graph/graph_provider.hpp"
#include "providers/graph/inbox_watch.hpp"
#include "support/watch_env.hpp"
#include "watch/notifier.hpp"

namespace qv::test {
namespace {

// The exact request line the local server logs for the first snapshot request.
// SnapshotIsTwoRequests compares server.lines() to it verbatim, so a change to the query's
// parameters or their order fails that test.
const char* kSnapshotFolder = "GET /v1.0/me/mailFolders/inbox?$select=id,totalItemCount,unreadItemCount";
// The second snapshot request asks only for the id of the newest message by receivedDateTime.
// IdenticalSnapshotsNeverSignal counts this line in the server log to count finished poll cycles.
const char* kSnapshotNewest =
    "GET /v1.0/me/mailFolders/inbox/messages?$top=1&$select=id&$orderby=receivedDateTime%20desc";

// Every message goes into folder "inbox-id" and is unread unless `read` is set. Its received time
// decides which message a snapshot reports as newest: "2026-01-02…" sorts after "2026-01-01…", so
// m2 wins over m1.
GraphServer::Message graph_message(const std::string& id, const std::string& received, bool read = false) {
  GraphServer::Message m;
  m.id = id;
  m.folder_id = "inbox-id";
  m.record = {{"subject", "Subject " + id},
              {"from", {{"emailAddress", {{"name", "Anna"}, {"address", "anna@example.test"}}}}},
              {"toRecipients", json::Value::array()},
              {"receivedDateTime", received},
              {"isRead", read}};
  return m;
}

struct GraphWatch : WatchFixture {
  GraphServer server;

  // The server must accept "ms-token" and hold the Inbox before setup(a) registers the account.
  // The Graph environment then gets the fixture's credentials and the server's URL, with a 1ms
  // retry unit so waits measured in it stay short.
  void SetUp() override {
    server.accept_token("ms-token");
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    AccountConfig a;
    a.kind = AccountKind::Microsoft;
    a.name = "Work";
    a.email = "alice@example.test";
    setup(a);
    env = std::make_shared<providers::ImapEnvironment>();
    env->credentials = creds;
    env->graph.base = server.base_url();
    env->graph.timing.retry_unit = 1ms;
    register_mail_states(*app, env);
  }

  // A fresh provider for the fixture's account, used to call graph_inbox_snapshot directly without
  // starting a watcher.
  std::shared_ptr<providers::GraphProvider> provider() {
    providers::AccountSettings s;
    s.id = id;
    s.kind = providers::AccountKind::Microsoft;
    return providers::new_graph_provider(s, creds.get(), env->graph);
  }
};

TEST_F(GraphWatch, SnapshotIsTwoRequests) {
  auto p = provider();
  auto empty = run_task(app->runtime(), providers::graph_inbox_snapshot(*p));
  ASSERT_TRUE(empty) << empty.error().display();
  // An empty Inbox gives zero counts and no newest id, and it still takes both requests, in this
  // order.
  EXPECT_EQ(*empty, (providers::InboxSnapshot{"inbox-id", 0, 0, std::nullopt}));
  EXPECT_EQ(server.lines(), (std::vector<std::string>{kSnapshotFolder, kSnapshotNewest}));

  server.add_message(graph_message("m1", "2026-01-01T10:00:00Z"));
  server.add_message(graph_message("m2", "2026-01-02T10:00:00Z", true));
  auto two = run_task(app->runtime(), providers::graph_inbox_snapshot(*p));
  ASSERT_TRUE(two);
  // m1 is unread and m2 read, so total 2 and unread 1. m2 is newest because it was received a day
  // later.
  EXPECT_EQ(*two, (providers::InboxSnapshot{"inbox-id", 2, 1, std::string("m2")}));
}

TEST_F(GraphWatch, FailedFolderRequestSendsNoSecond) {
  auto p = provider();
  // The last argument limits the fault to one occurrence, so only the first folder request gets
  // the 404.
  server.fault("GET", "/me/mailFolders/inbox", GraphServer::error(404, "ErrorFolderNotFound", "Gone."), 1);
  auto r = run_task(app->runtime(), providers::graph_inbox_snapshot(*p));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Microsoft Graph (404 Not Found): Gone.");
  // One logged request shows that the newest-message request is never sent after the folder
  // request fails.
  EXPECT_EQ(server.lines().size(), 1u);
}

TEST_F(GraphWatch, ChangesBetweenSnapshotsReachMailChanged) {
  server.add_message(graph_message("m1", "2026-01-01T10:00:00Z", true));
  start();
  auto first = change(1);
  EXPECT_EQ(first["folderId"], "inbox-id") << "the Graph id, not INBOX";
  EXPECT_EQ(first["total"], 1);
  EXPECT_EQ(first["unread"], 0);
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] account " + id + ": checking Inbox every 30s") == 1; }));

  server.add_message(graph_message("m2", "2026-01-02T10:00:00Z"));
  // Earlier change events without news are skipped; the test waits for the one that reports
  // exactly one new message.
  auto c = change_where([](const json::Value& v) { return v["newMessages"].size() == 1; });
  EXPECT_EQ(c["newMessages"][0]["id"], "m2");
  EXPECT_EQ(c["total"], 2);
  EXPECT_EQ(c["unread"], 1);
  EXPECT_GE(diag->count("[watch] account " + id + ": Inbox changed"), 1u);
  EXPECT_EQ(diag->count("stopped"), 0u) << joined();
}

TEST_F(GraphWatch, IdenticalSnapshotsNeverSignal) {
  start();
  change(1);
  // Snapshot polls made so far. The wait below needs three more, so at least three cycles compare
  // unchanged snapshots.
  const size_t polls = [&] {
    size_t n = 0;
    for (auto& l : server.lines()) n += l == kSnapshotNewest;
    return n;
  }();
  ASSERT_TRUE(eventually([&] {
    size_t n = 0;
    for (auto& l : server.lines()) n += l == kSnapshotNewest;
    return n >= polls + 3;
  }));
  EXPECT_EQ(diag->count("Inbox changed"), 0u);
  // Only the first change event exists, so unchanged snapshots produce neither a log line nor an
  // event.
  EXPECT_EQ(changes().size(), 1u);
}

TEST_F(GraphWatch, FailedCyclesBackOffAndSignal) {
  // Every snapshot fails: each cycle ends at once, with a line, a wait and a
  // signal (whose refresh fails the same way).
  server.intercept([](const HttpRequest& r) -> std::optional<HttpReply> {
    // Every request gets a 500, so each snapshot fails and so does each refresh the failure
    // triggers.
    return GraphServer::error(500, "ErrorInternalServerError", "Broken.");
  });
  start();
  // Four "stopped" lines mean at least four failed cycles, each one followed by its backoff wait.
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] watching account " + id + " stopped: ") >= 4; }))
      << joined();
  EXPECT_GE(diag->count("[watch] inbox refresh for account " + id + " failed: "), 2u) << joined();
  EXPECT_EQ(diag->count("Broken."), 0u) << "the server's text stays out of the log\n" << joined();
  // Every refresh failed, so no change event was ever emitted.
  EXPECT_TRUE(changes().empty());
}

TEST_F(GraphWatch, RemovedAccountEndsTheTaskSilently) {
  server.intercept([](const HttpRequest& r) -> std::optional<HttpReply> {
    return GraphServer::error(500, "ErrorInternalServerError", "Broken.");
  });
  start();
  ASSERT_TRUE(eventually([&] { return diag->count("stopped") >= 1; }));
  // The lambda returns the handle by value, so this copy stays usable after the map entry changes.
  // It is taken under the watchers mutex.
  auto handle = [&] {
    std::lock_guard g(watchers->m);
    return watchers->tasks[id];
  }();
  // Removed without stop_watcher: the next cycle finds no account.
  run_task(app->runtime(), [](std::shared_ptr<AppState> s) -> Task<void> {
    {
      // The account list is cleared under its write lock, the same way account removal does it.
      auto g = co_await s->account_list.lock().write();
      s->account_list.value().clear();
    }
    co_await s->drop_provider("2b7c3a52-0f43-4c41-9d55-3f1e0c0de0aa");
  }(state));
  // The task finishes without being aborted, so it ended on its own once a cycle found no account.
  ASSERT_TRUE(eventually([&] { return handle.finished(); })) << joined();
  EXPECT_FALSE(handle.aborted()) << "it ended by itself";
  // No new diagnostic line in the 300ms after the task ends shows that no further cycle ran and
  // nothing was logged about the end.
  const size_t lines = diag->all().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(diag->all().size(), lines) << joined();
  // The stale entry stays until stop_watcher removes it, without error.
  stop();
  std::lock_guard g(watchers->m);
  // stop() removes the leftover entry for the finished task.
  EXPECT_TRUE(watchers->tasks.empty());
}

// stop() on an account that has no watcher entry leaves the map empty and reports nothing.
TEST_F(GraphWatch, StopWithoutAnEntryDoesNothing) {
  stop();
  std::lock_guard g(watchers->m);
  EXPECT_TRUE(watchers->tasks.empty());
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The notifier alone, fed by hand.
struct Notifier : GraphWatch {
  // The queue is shared with the notifier spawned below; tests call send() on it to signal and
  // close() to end the task.
  std::shared_ptr<watch::SignalQueue> queue = std::make_shared<watch::SignalQueue>();
  watch::TaskHandle task;
  // Starts the notifier for the fixture's account on this queue, with the watchers' settings.
  // Tests call it before sending.
  void spawn() { task = watch::spawn_notifier(*app, id, queue, watchers->settings); }
  // Closing the queue first lets the notifier end. The fixture waits up to 10s for that before the
  // base teardown runs.
  void TearDown() override {
    queue->close();
    eventually([&] { return task.finished(); }, 10s);
    GraphWatch::TearDown();
  }
};

TEST_F(Notifier, ABurstGivesOneRefreshAndSignalsDuringARefreshOneMore) {
  spawn();
  // Five signals sent back to back fall within the settle time, so they produce one refresh.
  for (int i = 0; i < 5; ++i) queue->send();
  change(1);
  // After another 200ms there is still one event, so the burst left no second refresh pending.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(changes().size(), 1u) << "five signals within the settle time: one refresh";

  // Signals that come while a refresh runs give exactly one more.
  server.set_delay(150ms);
  // The request count before the signal. Once it grows, the refresh (slowed to 150ms per reply) is
  // known to be running.
  const size_t requests = server.lines().size();
  queue->send();
  ASSERT_TRUE(eventually([&] { return server.lines().size() > requests; }));
  // These three signals arrive during that refresh and collapse into one more refresh. That gives
  // 3 events: one from the burst, one from the signal at 191, one for these three.
  for (int i = 0; i < 3; ++i) queue->send();
  change(3);
  std::this_thread::sleep_for(500ms);
  // 500ms later the count is still 3, so no extra refresh followed.
  EXPECT_EQ(changes().size(), 3u);
}

TEST_F(Notifier, RefreshAfterAFailedOneReportsNewMessages) {
  spawn();
  queue->send();
  change(1);  // writes the cached page (empty Inbox)
  // A one-time 404 on the folder request makes the second refresh fail, which is logged once.
  server.fault("GET", "/me/mailFolders/inbox", GraphServer::error(404, "ErrorFolderNotFound", "Gone."), 1);
  queue->send();
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] inbox refresh for account " + id + " failed: ") == 1; }))
      << joined();
  server.add_message(graph_message("m9", "2026-01-03T10:00:00Z"));
  queue->send();
  auto c = change(2);
  // The refresh after the failed one still reports m9 as the only new message, measured against
  // the page the first refresh cached.
  ASSERT_EQ(c["newMessages"].size(), 1u);
  EXPECT_EQ(c["newMessages"][0]["id"], "m9");
}

TEST_F(Notifier, CountFailureKeepsTheCachedPageAndEmitsNothing) {
  server.add_message(graph_message("m1", "2026-01-01T10:00:00Z"));
  // Only requests whose target contains this count selection fail. Every other request returns
  // nullopt and reaches the normal server.
  server.intercept([](const HttpRequest& r) -> std::optional<HttpReply> {
    if (r.target.find("select=totalItemCount,unreadItemCount") != std::string::npos)
      return GraphServer::error(404, "ErrorFolderNotFound", "Gone.");
    return std::nullopt;
  });
  spawn();
  queue->send();
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] inbox refresh for account " + id + " failed: ") == 1; }))
      << joined();
  EXPECT_TRUE(changes().empty());
  // The cached page for "inbox-id" holds m1, so the page was written even though the count request
  // failed.
  auto cached = mail::load_cached_message_page(state->mailboxes_root, id, "messages-v8:inbox-id");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->messages.size(), 1u);
  auto recent = app->state<recent::RecentAddresses>();
  std::lock_guard g(recent->entries_m);
  // The addresses on that page were recorded for the account despite the failed refresh.
  EXPECT_EQ(recent->entries.count(id), 1u) << "the page's addresses were recorded";
}

TEST_F(Notifier, ClosedQueueEndsTheTaskAfterTheRefreshItOwes) {
  spawn();
  // The queue closes right after the signal. The notifier still runs the owed refresh (one change
  // event) and only then finishes.
  queue->send();
  queue->close();
  change(1);
  EXPECT_TRUE(eventually([&] { return task.finished(); }));
}

}  // namespace
}  // namespace qv::test
