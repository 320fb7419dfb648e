// The account commands' login check on the real Dovecot: password accounts
// with good and bad passwords through add_password_account, and a Gmail
// OAuth record logging in with XOAUTH2 with the access token from the
// credential store. Run under scripts/fixtures/with_keyring.sh.
#include <gtest/gtest.h>

#include "accounts/accounts_services.hpp"
#include "accounts/mail_states.hpp"
#include "oauth/token_set.hpp"
#include "platform/credential_store.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/dovecot_server.hpp"
#include "support/keyring.hpp"
#include "support/test_app.hpp"

namespace qv::test {
namespace {

using json::Value;

// Fixture that builds its own app instead of MailOpsFixture: an AppState whose account file and
// mailbox cache sit under the app's root, a recent-address store, and the mail states, so
// add_password_account and the login checker can run against the shared Dovecot server.
struct LoginCheck : ::testing::Test {
  DovecotServer& dc = DovecotServer::shared();
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;

  void SetUp() override {
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes");
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    // The IMAP environment gets Dovecot's CA file as its TLS setting, so the starttls connections
    // in these tests can reach the test server.
    register_mail_states(*app, make_imap_environment(app->runtime(), {}, net::TlsSettings{dc.ca_file()}));
  }
  void TearDown() override { wait_sole_owner(app); }

  // Builds the add_password_account payload under "input". Only the IMAP entry points at Dovecot,
  // with the given password and a security mode that is starttls unless one is passed.
  Value input(const std::string& password, const std::string& security = "starttls") {
    Value server{{"host", "127.0.0.1"}, {"port", dc.imap_port()}, {"security", security}};
    return Value{{"input",
                  {{"kind", "imap"},
                   {"email", DovecotServer::kUser},
                   {"displayName", "Alice"},
                   {"password", password},
                   {"imap", server},
                   {"smtp", {{"host", "127.0.0.1"}, {"port", 25}, {"security", "none"}}}}}};
  }
};

TEST_F(LoginCheck, PasswordAccountsAreAddedOnlyWithTheRightPassword) {
  NEEDS_KEYRING();
  // The wrong password goes first: the failure must carry the server's rejection text and leave
  // the account list empty.
  auto bad = call(app, "add_password_account", input("wrong"));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "Authentication failed: The server rejected the username or password.");
  EXPECT_EQ(call(app, "list_accounts", Value::object()).value, Value::array());

  // Each mode adds the same mailbox. Removing the account and deleting its credential at the end
  // of a pass lets the next pass add it again as a new account.
  for (const char* security : {"starttls", "none"}) {
    auto good = call(app, "add_password_account", input(DovecotServer::kPassword, security));
    ASSERT_TRUE(good.ok) << good.value.dump();
    std::string id = good.value["id"].get<std::string>();
    auto stored = platform::keyring_get(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, DovecotServer::kPassword);
    // One mailbox is one account: the next way in adds it anew.
    ASSERT_TRUE(call(app, "remove_account", Value{{"accountId", id}}).ok);
    (void)platform::delete_credential(id);
  }
}

// A Gmail record built by hand, with a fixed id that also keys its token set in the keyring,
// checked directly through the services' login checker.
TEST_F(LoginCheck, GmailOAuthLogsInWithXoauth2) {
  NEEDS_KEYRING();
  AccountConfig a;
  a.id = "0d7f5c1e-3b2a-4c55-8e21-6a9f0b4c7d10";
  a.kind = AccountKind::Gmail;
  a.email = DovecotServer::kUser;
  a.google_client_id = "client.apps.example";
  a.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::StartTls};
  auto checker = account_services(*app).login_checker;
  // Each call overwrites the token set stored under the same id, so the second check reads the
  // wrong access token.
  auto store = [&](const std::string& token) {
    oauth::TokenSet t;
    t.access_token = token;
    t.refresh_token = "refresh";
    t.expires_at = 4'000'000'000;  // far ahead: no refresh
    ASSERT_TRUE(platform::keyring_set(a.id, serialize_token_set(t).value()));
  };
  store(DovecotServer::kToken);
  auto ok = run_task(app->runtime(), checker->check(a, std::nullopt));
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().display());

  // With the wrong token the check must fail, and its text must start with the Gmail sign-in
  // rejection.
  store("not-the-token");
  auto refused = run_task(app->runtime(), checker->check(a, std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display().rfind("Authentication failed: Gmail rejected the Google sign-in.", 0), 0u)
      << refused.error().display();
  (void)platform::delete_credential(a.id);
}

}  // namespace
}  // namespace qv::test
