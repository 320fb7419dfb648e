// An application with one account and its new-mail watcher, against the
// private Dovecot (optionally behind the fault proxy) or the local Graph:
// short timings, the host's log lines collected, helpers that wait
// for `mail-changed` events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/mail_states.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/graph_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/log_capture.hpp"
#include "support/proxy.hpp"
#include "support/test_app.hpp"
#include "watch/control.hpp"
#include "watch/watchers.hpp"

namespace qv::test {

using namespace std::chrono_literals;

// Polls `pred` until it holds or `limit` passes (a bound on waiting, not a
// timed assertion: the expectation is on the outcome).
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

inline watch::WatchTiming short_timing() {
  watch::WatchTiming t;
  t.idle_renewal = 30s;
  t.imap_poll = 200ms;
  t.graph_poll = 100ms;
  t.backoff_initial = 20ms;
  t.backoff_max = 200ms;
  t.long_cycle = 120s;
  t.settle = 50ms;
  t.read_deadline = 2s;
  t.idle_floor = 50ms;
  return t;
}

// The Date header of a message sent an hour ago (recent mail, within the
// recent-addresses window).
inline std::string recent_date() {
  time_t t = time(nullptr) - 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

inline std::string plain_message(const std::string& subject,
                                 const std::string& from = "Anna Berg <anna@example.test>") {
  return "From: " + from + "\r\nTo: alice@example.test\r\nSubject: " + subject + "\r\nDate: " + recent_date() +
         "\r\nMessage-ID: <" + subject + "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n";
}

struct WatchFixture : ::testing::Test {
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<MemoryCredentials> creds = std::make_shared<MemoryCredentials>();
  std::shared_ptr<providers::ImapEnvironment> env;
  // The log lines of the test (the watcher's among them).
  std::shared_ptr<LogCapture> diag = std::make_shared<LogCapture>();
  std::shared_ptr<watch::Watchers> watchers;
  const std::string id = "2b7c3a52-0f43-4c41-9d55-3f1e0c0de0aa";
  // How the watcher finds the account's provider; tests may wrap it.
  watch::ProviderLookup lookup = live_provider;

  // Registers the states with `account` as the only one.
  void setup(AccountConfig account, watch::WatchTiming timing = short_timing()) {
    account.id = id;
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{account});
    app->states().manage(state);
    watch::WatchSettings settings;
    settings.timing = timing;
    settings.provider = lookup;
    watchers = std::make_shared<watch::Watchers>(settings);
    app->states().manage(watchers);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
  }

  void start() { watch::start_watcher(*app, id); }
  void stop() { watch::stop_watcher(*app, id); }

  std::vector<json::Value> changes() {
    std::vector<json::Value> out;
    for (auto& e : app->events())
      if (e.event == "mail-changed") out.push_back(e.payload);
    return out;
  }
  // Waits for the n-th `mail-changed` (1-based) and answers it.
  json::Value change(size_t n, std::chrono::milliseconds limit = 20s) {
    bool ok = eventually([&] { return changes().size() >= n; }, limit);
    EXPECT_TRUE(ok) << "no mail-changed #" << n << "; lines:\n" << joined();
    if (!ok) return nullptr;
    return changes()[n - 1];
  }
  // Waits for a `mail-changed` whose payload satisfies `pred`.
  json::Value change_where(const std::function<bool(const json::Value&)>& pred, std::chrono::milliseconds limit = 20s) {
    json::Value found;
    bool ok = eventually(
        [&] {
          for (auto& c : changes())
            if (pred(c)) return found = c, true;
          return false;
        },
        limit);
    EXPECT_TRUE(ok) << "no matching mail-changed; lines:\n" << joined();
    return found;
  }
  std::string joined() { return diag->joined(); }

  void TearDown() override {
    // Every task is aborted and has ended before the app goes.
    std::vector<watch::TaskHandle> handles;
    {
      std::lock_guard g(watchers->m);
      for (auto& [k, h] : watchers->tasks) handles.push_back(h);
      watchers->tasks.clear();
    }
    for (auto& h : handles) h.abort();
    for (auto& h : handles) eventually([&] { return h.finished(); }, 10s);
    close_test_app(app, state);
  }
};

// An IMAP account on the private Dovecot as alice, directly or through a
// fault proxy; the Inbox emptied first.
struct ImapWatchFixture : WatchFixture {
  DovecotServer& dc = DovecotServer::shared();
  std::unique_ptr<FaultProxy> proxy;

  void use_imap(bool via_proxy, watch::WatchTiming timing = short_timing()) {
    dc.doveadm("expunge -u alice mailbox INBOX all");
    uint16_t port = dc.imap_port();
    if (via_proxy) {
      proxy = std::make_unique<FaultProxy>(dc.imap_port());
      port = proxy->port();
    }
    AccountConfig a;
    a.kind = AccountKind::Imap;
    a.name = "Test";
    a.email = DovecotServer::kUser;
    a.imap = ServerConfig{"127.0.0.1", port, Security::None};
    setup(a, timing);
    creds->passwords[id] = DovecotServer::kPassword;
    env = make_env(dc, creds);
    register_mail_states(*app, env);
  }
};

}  // namespace qv::test
