// One IMAP account of the private Dovecot (user alice, alias "Team"), with
// its commands dispatched through a test app, and a reader that looks into
// its folders over a session of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "accounts/mail_states.hpp"
#include "providers/imap/connection.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

namespace qv::test {

// One message as the reader fetched it: its UID, its flag strings and its full raw bytes.
struct StoredMessage {
  uint32_t uid = 0;
  std::vector<std::string> flags;
  std::string bytes;

  // Exact, case-sensitive match against the fetched flag strings.
  bool has_flag(const std::string& f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }
};

// The Dovecot instance comes from DovecotServer::shared(), while the app, credentials and state
// are made afresh for each test object.
struct LiveAccount : ::testing::Test {
  DovecotServer& dc = DovecotServer::shared();
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<MemoryCredentials> creds = std::make_shared<MemoryCredentials>();
  std::shared_ptr<providers::ImapEnvironment> env;
  const std::string id = "5d0c1f7e-9a1b-4c2d-8e3f-0a1b2c3d4e5f";
  const std::string email = "alice@example.test";

  // The account reaches IMAP at 127.0.0.1:`imap_port` in plain text.
  void start(uint16_t imap_port, std::optional<ServerConfig> smtp = std::nullopt) {
    // state and env stay null until this runs. The password is stored under the same id as the
    // account, and the mail states are registered on the app with the environment made here.
    AccountConfig a;
    a.id = id;
    a.kind = AccountKind::Imap;
    a.name = "Test";
    a.email = email;
    a.display_name = "Alice Example";
    a.username = DovecotServer::kUser;
    // Security::None means no TLS on the IMAP connection, whichever port is given.
    a.imap = ServerConfig{"127.0.0.1", imap_port, Security::None};
    a.smtp = std::move(smtp);
    a.aliases = {mail::EmailAddress{std::string("Team"), "team@example.test"}};
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{a});
    app->states().manage(state);
    creds->passwords[id] = DovecotServer::kPassword;
    env = make_env(dc, creds);
    register_mail_states(*app, env);
  }
  void TearDown() override { close_test_app(app, state); }

  // Changes the stored account record (the backend keeps its copy until
  // `drop_account_backends`).
  template <class F>
  void edit_account(F f) {
    // Runs to completion on the app's runtime while holding the account list's write lock, so f
    // changes the list with no other writer in between.
    run_task(app->runtime(), [&]() -> Task<void> {
      auto guard = co_await state->account_list.lock().write();
      f(state->account_list.value());
    }());
  }

  // Uses a separate provider, with id "reader", and its own session to Dovecot's real port rather
  // than the account's port. A failed connect counts as a test failure and yields an empty list.
  // An empty folder also yields none.
  std::vector<StoredMessage> folder_messages(const std::string& folder) {
    std::vector<StoredMessage> out;
    auto settings = account("reader", "127.0.0.1", dc.imap_port(), providers::Security::None);
    settings.username = DovecotServer::kUser;
    auto provider = providers::new_imap_provider(settings, env);
    run_task(app->runtime(), [&]() -> Task<void> {
      auto s = co_await providers::imap_connect_with_timeout(*provider, std::string(DovecotServer::kPassword));
      EXPECT_TRUE(s) << (s ? "" : s.error().display());
      if (!s) co_return;
      if (auto sel = co_await (*s)->select(folder, true); sel && sel->exists > 0) {
        // BODY.PEEK leaves \Seen unset, so reading does not change the flags being reported.
        auto f = co_await (*s)->uid_fetch("1:*", "(UID FLAGS BODY.PEEK[])");
        EXPECT_TRUE(f);
        if (f)
          for (const auto& d : *f) {
            StoredMessage m;
            // A message without a UID shows as 0.
            m.uid = d.uid.value_or(0);
            if (d.flags) m.flags = *d.flags;
            // The empty section name stands for the whole message.
            if (const auto* sec = d.section(""); sec && sec->data) m.bytes = *sec->data;
            out.push_back(std::move(m));
          }
      }
      (void)co_await (*s)->logout();
    }());
    return out;
  }
};

}  // namespace qv::test
