// The watcher against the private Dovecot: deliveries and flag changes reach
// `mail-changed`, a kicked connection and a proxy that goes silent are
// survived, and a stopped watcher ends without a word.

#include "providers/imap/connection.hpp"
#include "support/watch_env.hpp"
#include "watch/notifier.hpp"

namespace qv::test {
namespace {

bool has_subject(const json::Value& change, const std::string& subject) {
  for (auto& m : change["newMessages"])
    if (m["subject"] == subject) return true;
  return false;
}

struct ImapWatch : ImapWatchFixture {};

TEST_F(ImapWatch, DeliveryReachesMailChangedWithCountsAndTheNewMessage) {
  use_imap(false);
  start();
  auto first = change(1);
  EXPECT_EQ(first["accountId"], id);
  EXPECT_EQ(first["folderId"], "INBOX");
  EXPECT_EQ(first["newMessages"], json::Value::array()) << "the first refresh of a watcher reports nothing new";
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] account " + id + ": push via IMAP IDLE") == 1; }))
      << joined();

  dc.deliver("alice", "INBOX", plain_message("first-delivery"));
  auto c = change_where([](const json::Value& v) { return has_subject(v, "first-delivery"); });
  ASSERT_FALSE(c.is_null());
  EXPECT_EQ(c["total"], 1);
  EXPECT_EQ(c["unread"], 1);
  EXPECT_EQ(c["page"]["messages"].size(), 1u);
  EXPECT_EQ(c["newMessages"][0]["from"]["email"], "anna@example.test");
  EXPECT_EQ(c["newMessages"][0]["unread"], true);
  EXPECT_FALSE(c.contains("kept"));
  // A page that starts listening now is given the counts and the page,
  // marked as kept (older than what it lists itself), without the news.
  auto kept = app->kept_word(watch::kMailChangedEvent, id);
  EXPECT_EQ(kept["kept"], true);
  EXPECT_EQ(kept["total"], 1);
  EXPECT_EQ(kept["page"]["messages"].size(), 1u);
  EXPECT_EQ(kept["newMessages"], json::Value::array());
  EXPECT_EQ(diag->count("[watch] account " + id + ": change in INBOX"), 1u);
  EXPECT_EQ(diag->count("stopped"), 0u) << joined();

  // The refreshed page is in the cache, and its sender among the recent addresses.
  auto recent = app->state<recent::RecentAddresses>();
  std::lock_guard g(recent->entries_m);
  EXPECT_TRUE(recent->entries[id].count("anna@example.test"));
}

TEST_F(ImapWatch, FlagChangedByAnotherClientReachesMailChanged) {
  use_imap(false);
  dc.deliver("alice", "INBOX", plain_message("to-be-read"));
  start();
  auto first = change(1);
  EXPECT_EQ(first["unread"], 1);
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") == 1; }));

  const uint64_t before = watch::read_stamp();
  ASSERT_EQ(dc.doveadm("flags add -u alice '\\Seen' mailbox INBOX all"), 0);
  auto c = change_where([](const json::Value& v) { return v["unread"] == 0; });
  ASSERT_FALSE(c.is_null());
  // The page that shows the change was read after it was made, and says so.
  EXPECT_GE(c["readAt"].get<uint64_t>(), before);
  EXPECT_LE(c["readAt"].get<uint64_t>(), watch::read_stamp());
  EXPECT_EQ(c["total"], 1);
  EXPECT_EQ(c["page"]["messages"][0]["unread"], false);
  EXPECT_EQ(c["newMessages"], json::Value::array());
}

// A whole cycle (IDLE, a delivery, a dropped connection, a new cycle) logs
// the account by its id: neither its login nor the sender's address.
TEST_F(ImapWatch, WatchCycleLogsNoAddress) {
  use_imap(false);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") == 1; })) << joined();
  dc.deliver("alice", "INBOX", plain_message("logged-delivery"));
  change_where([](const json::Value& v) { return has_subject(v, "logged-delivery"); });
  dc.kick("alice");
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") >= 2; })) << joined();

  ASSERT_GE(diag->count("[watch] watching account " + id + " stopped: "), 1u) << joined();
  EXPECT_EQ(diag->count(DovecotServer::kUser), 0u) << joined();
  EXPECT_EQ(diag->count("@"), 0u) << joined();
}

TEST_F(ImapWatch, KickedConnectionIsSurvived) {
  use_imap(false);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") == 1; }));

  dc.kick("alice");
  // The cycle ends, the watcher waits out its backoff and connects again.
  ASSERT_TRUE(eventually([&] { return diag->count("[watch] watching account " + id + " stopped: ") >= 1; }))
      << joined();
  ASSERT_TRUE(eventually([&] { return diag->count("push via IMAP IDLE") >= 2; })) << joined();

  dc.deliver("alice", "INBOX", plain_message("after-kick"));
  auto c = change_where([](const json::Value& v) { return has_subject(v, "after-kick"); });
  EXPECT_EQ(c["total"], 1);
}

TEST_F(ImapWatch, KeepAlivesDoNotEndTheWait) {
  use_imap(true);
  // Dovecot's own keep-alive, sent at once instead of after minutes.
  proxy->inject_after_server_line("+ idling", "* OK Still here", 1);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] {
    for (auto& l : proxy->transcript())
      if (l.find("S: * OK Still here") != std::string::npos) return true;
    return false;
  }));
  dc.deliver("alice", "INBOX", plain_message("after-keepalive"));
  change_where([](const json::Value& v) { return has_subject(v, "after-keepalive"); });
  EXPECT_EQ(diag->count("change in INBOX"), 1u) << "only the delivery ended the wait";
  EXPECT_EQ(proxy->client_lines_with("DONE"), 1u);
}

TEST_F(ImapWatch, IdleIsRenewedWithDoneOnAQuietServer) {
  auto t = short_timing();
  t.idle_renewal = 300ms;
  use_imap(true, t);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return proxy->client_lines_with("DONE") >= 2; })) << joined();
  EXPECT_EQ(diag->count("change in INBOX"), 0u);
  EXPECT_EQ(diag->count("stopped"), 0u) << joined();
  EXPECT_EQ(changes().size(), 1u) << "a renewal is not a change";
}

// A proxy that stops relaying in the middle of IDLE: the next exchange runs
// into its read deadline, the cycle fails, and the watcher connects again.
void silent_proxy_case(ImapWatch& f, const char* stalls_after, std::chrono::milliseconds renewal) {
  auto t = short_timing();
  t.idle_renewal = renewal;
  t.read_deadline = 500ms;
  f.use_imap(true, t);
  f.proxy->on_client_line(stalls_after, FaultProxy::Action::Stall, "", 1);
  f.start();
  ASSERT_TRUE(eventually([&] {
    return f.diag->count("[watch] watching account " + f.id + " stopped: IMAP connection failure") == 1;
  })) << f.joined();
  // It connects again and watches on.
  ASSERT_TRUE(eventually([&] { return f.diag->count("push via IMAP IDLE") >= 2; })) << f.joined();
  f.dc.deliver("alice", "INBOX", plain_message("after-silence"));
  f.change_where([](const json::Value& v) { return has_subject(v, "after-silence"); });
}

TEST_F(ImapWatch, ProxySilentWhileIdlingIsNoticedAtDone) { silent_proxy_case(*this, "DONE", 300ms); }

TEST_F(ImapWatch, ProxySilentFromTheIdleCommandIsNoticed) { silent_proxy_case(*this, " IDLE", 30s); }

TEST_F(ImapWatch, StoppedWatcherClosesItsConnectionWithoutDoneOrLogoutAndSaysNothing) {
  use_imap(true);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] { return proxy->client_lines_with(" IDLE") >= 1; }));
  auto closes = [&] {
    size_t n = 0;
    for (auto& l : proxy->transcript()) n += l.rfind("-- close", 0) == 0;
    return n;
  };
  const size_t closed_before = closes();
  auto handle = [&] {
    std::lock_guard g(watchers->m);
    return watchers->tasks[id];
  }();
  stop();
  ASSERT_TRUE(eventually([&] { return handle.finished(); }));
  ASSERT_TRUE(eventually([&] { return closes() > closed_before; }));
  EXPECT_EQ(proxy->client_lines_with("DONE"), 0u);
  EXPECT_EQ(proxy->client_lines_with("LOGOUT"), 0u);
  EXPECT_EQ(diag->count("stopped"), 0u) << joined();
  {
    std::lock_guard g(watchers->m);
    EXPECT_EQ(watchers->tasks.count(id), 0u);
  }
  // The notifier has ended too: a delivery brings no event.
  const size_t events = changes().size();
  dc.deliver("alice", "INBOX", plain_message("unwatched"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(changes().size(), events);
}

TEST_F(ImapWatch, RestartReplacesTheTaskAndRefreshesOnce) {
  use_imap(false);
  start();
  change(1);
  auto first = [&] {
    std::lock_guard g(watchers->m);
    return watchers->tasks[id];
  }();
  start();
  ASSERT_TRUE(eventually([&] { return first.finished(); }));
  EXPECT_TRUE(first.aborted());
  change(2);
  std::lock_guard g(watchers->m);
  EXPECT_EQ(watchers->tasks.size(), 1u);
}

TEST_F(ImapWatch, ServerWithoutIdleIsPolled) {
  use_imap(true);
  // The CAPABILITY answer without IDLE.
  proxy->rewrite_server_line("* CAPABILITY", "* CAPABILITY IMAP4rev1 LITERAL+", -1);
  start();
  change(1);
  ASSERT_TRUE(eventually([&] {
    return diag->count("[watch] account " + id + ": server lacks IDLE; checking every 60s") == 1;
  })) << joined();
  // Let the first poll record the baseline, then deliver.
  const size_t selects = proxy->client_lines_with("SELECT");
  ASSERT_TRUE(eventually([&] { return proxy->client_lines_with("SELECT") > selects; })) << joined();
  dc.deliver("alice", "INBOX", plain_message("polled"));
  auto c = change_where([](const json::Value& v) { return has_subject(v, "polled"); });
  EXPECT_EQ(c["unread"], 1);
  EXPECT_EQ(proxy->client_lines_with(" IDLE"), 0u);
}

// The watcher's connection is opened as the watch step opens it: no read
// timeout (each exchange has its own deadline) and TCP keep-alive, so a
// peer that vanished is found while the IDLE wait runs.
TEST_F(ImapWatch, WatcherConnectionHasTcpKeepAlive) {
  use_imap(false);
  env->timing.keepalive = {std::chrono::seconds(7), std::chrono::seconds(3), 2};
  auto provider =
      providers::new_imap_provider(account("w", "127.0.0.1", dc.imap_port(), providers::Security::None), env);
  creds->passwords["w"] = DovecotServer::kPassword;
  auto opened = run_task(app->runtime(), providers::open_imap_session(*provider, std::nullopt, std::nullopt));
  ASSERT_TRUE(opened) << opened.error().display();
  auto keepalive = opened->session->stream().keepalive();
  ASSERT_TRUE(keepalive);
  EXPECT_EQ(*keepalive, (net::KeepAlive{std::chrono::seconds(7), std::chrono::seconds(3), 2}));
}

}  // namespace
}  // namespace qv::test
