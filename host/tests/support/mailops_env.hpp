// The folder and message commands against the private Dovecot: an app with
// one IMAP account (optionally reached through the fault proxy), helpers to
// call commands and to put messages into folders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts/mail_states.hpp"
#include "providers/imap/connection.hpp"
#include "providers/imap/imap_provider.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/imap_test_env.hpp"
#include "support/proxy.hpp"
#include "support/test_app.hpp"

namespace qv::test {

inline std::string test_message(int i, const std::string& extra_body = "") {
  return "From: Sender " + std::to_string(i) + " <s" + std::to_string(i) +
         "@example.test>\r\nTo: alice@example.test\r\nSubject: Message " + std::to_string(i) +
         "\r\nDate: Mon, 1 Jul 2024 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(i) +
         "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody text " + std::to_string(i) + "\r\n" +
         extra_body;
}

struct MailOpsFixture : ::testing::Test {
  // The server defaults to the shared instance; dc is a reference, so that server must outlive the
  // fixture.
  explicit MailOpsFixture(DovecotServer& server = DovecotServer::shared()) : dc(server) {}
  DovecotServer& dc;
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<MemoryCredentials> creds = std::make_shared<MemoryCredentials>();
  std::shared_ptr<providers::ImapEnvironment> env;
  std::unique_ptr<FaultProxy> proxy;
  const std::string id = "2b7c3a52-0f43-4c41-9d55-3f1e0c0de001";

  // `via_proxy`: the account's server is a fault proxy in front of Dovecot.
  void start(bool via_proxy = false) {
    // Without the proxy the account talks straight to the server's IMAP port. With it, the account
    // uses the proxy's port, and the proxy forwards to that IMAP port.
    uint16_t port = dc.imap_port();
    if (via_proxy) {
      proxy = std::make_unique<FaultProxy>(dc.imap_port());
      port = proxy->port();
    }
    AccountConfig a;
    a.id = id;
    a.kind = AccountKind::Imap;
    a.name = "Test";
    a.email = DovecotServer::kUser;
    a.imap = ServerConfig{"127.0.0.1", port, Security::None};
    // The account list, its accounts.json and the mailbox cache all live under the test app's
    // root.
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{a});
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    // The password is stored under the same id the account config carries, before make_env
    // receives the credentials.
    creds->passwords[id] = DovecotServer::kPassword;
    env = make_env(dc, creds);
    register_mail_states(*app, env);
  }
  // Every test starts without the proxy.
  void SetUp() override { start(); }
  // The live providers hold sockets of the app's runtime: they go first.
  void TearDown() override { close_test_app(app, state); }

  // Both helpers run a named account command for this fixture's account id: the first through
  // call_account_ok, returning a json value, and the second through call_account_err, returning a
  // string.
  json::Value ok(const std::string& name, json::Value extra) {
    return call_account_ok(app, id, name, std::move(extra));
  }
  std::string err(const std::string& name, json::Value extra) {
    return call_account_err(app, id, name, std::move(extra));
  }

  // APPENDs the messages to a folder (created when missing) over a session of
  // its own, straight to Dovecot.
  void put(const std::string& folder, const std::vector<std::string>& messages, const std::string& flags = "") {
    // The session uses settings of its own on the server's direct IMAP port, never the proxy's, so
    // proxy rules and the transcript see none of this traffic.
    auto settings = account("put", "127.0.0.1", dc.imap_port(), providers::Security::None);
    auto provider = providers::new_imap_provider(settings, env);
    run_task(app->runtime(), [&]() -> Task<void> {
      auto s = co_await providers::imap_connect_with_timeout(*provider, std::string(DovecotServer::kPassword));
      // A failed connection fails the test and appends nothing.
      EXPECT_TRUE(s) << (s ? "" : s.error().display());
      if (!s) co_return;
      // The CREATE reply is ignored, so a folder that already exists is kept and still receives
      // the messages.
      auto create = (*s)->command("CREATE").sp().mailbox(folder).build();
      (void)co_await (*s)->run(std::move(*create));
      for (const auto& m : messages) {
        // Each message is appended with the same flags string and is checked on its own.
        auto r = co_await (*s)->append(folder, flags, m);
        EXPECT_TRUE(r) << (r ? "" : r.error().display());
      }
      (void)co_await (*s)->logout();
    }());
  }
  // Both helpers read page["messages"] in order, one string per message.
  std::vector<std::string> subjects(const json::Value& page) {
    std::vector<std::string> out;
    for (const auto& m : page["messages"]) out.push_back(m["subject"].get<std::string>());
    return out;
  }
  std::vector<std::string> ids(const json::Value& page) {
    std::vector<std::string> out;
    for (const auto& m : page["messages"]) out.push_back(m["id"].get<std::string>());
    return out;
  }
};

}  // namespace qv::test
