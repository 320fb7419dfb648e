// send_message against real servers on loopback: aiosmtpd for submission,
// the private Dovecot for the account's IMAP and its Sent copy.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/mail_states.hpp"
#include "imap/imap_test_env.hpp"
#include "providers/imap/connection.hpp"
#include "send/send_command.hpp"
#include "support/smtp_server.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {

using test::DovecotServer;

// Returns the value of the first header with this exact name followed by ": ", or "" when none is
// found. Prefixing "\r\n" lets a header on the very first line match, and "- 2" maps the offset
// back to `bytes`. For example, "Subject: Hi\r\n…": the key "\r\nSubject: " (11 chars) is found at
// 0, the value starts at 9, ends at the CRLF at 11, and the result is "Hi".
std::string header_value(const std::string& bytes, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  size_t at = ("\r\n" + bytes).find(key);
  if (at == std::string::npos) return {};
  at += key.size() - 2;
  return bytes.substr(at, bytes.find("\r\n", at) - at);
}

struct SendLive : ::testing::Test {
  DovecotServer& dc = DovecotServer::shared();
  // The SMTP server is given the Dovecot user and password joined by a colon, so one stored
  // password authenticates on both servers.
  test::SmtpTestServer smtp{test::SmtpServerOptions{std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword}};
  std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<providers::ImapEnvironment> env;
  const std::string id = "5d0c1f7e-9a1b-4c2d-8e3f-0a1b2c3d4e5f";
  const std::string email = "alice@example.test";

  void SetUp() override {
    AccountConfig a;
    a.id = id;
    a.kind = AccountKind::Imap;
    a.name = "Test";
    a.email = email;
    a.display_name = "Alice Example";
    a.username = DovecotServer::kUser;
    a.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::None};
    // Submission goes over TLS to "localhost", while IMAP is plain on 127.0.0.1. The test server's
    // CA file is added to the SMTP settings below.
    a.smtp = ServerConfig{"localhost", smtp.tls_port(), Security::Tls};
    a.aliases = {mail::EmailAddress{std::string("Team"), "team@example.test"}};
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{a});
    app->states().manage(state);
    // Stored under the account id. WrongSmtpPassword overwrites it to make SMTP authentication
    // fail.
    creds->passwords[id] = DovecotServer::kPassword;
    env = test::make_env(dc, creds);
    register_mail_states(*app, env);
    auto services = std::make_shared<send::SendServices>();
    services->smtp.extra_ca_files = {smtp.ca_file()};
    // Connect, reply and end-of-data timeouts are set to 10s each.
    services->smtp.timing.connect = std::chrono::milliseconds(10000);
    services->smtp.timing.reply = std::chrono::milliseconds(10000);
    services->smtp.timing.data_end = std::chrono::milliseconds(10000);
    app->states().manage(services);
  }
  void TearDown() override {
    test::run_task(app->runtime(), [](std::shared_ptr<AppState> st) -> Task<void> {
      auto guard = co_await st->providers.lock().write();
      // Pooled providers and their sessions are dropped under the write lock before
      // wait_sole_owner runs.
      st->providers.value().clear();
    }(state));
    test::wait_sole_owner(app);
  }

  // Addressed to Bob with Carol in cc and Dave in bcc. "from" is set only when given; otherwise
  // the message has no "from" field.
  json::Value message(const std::string& subject, json::Value from = nullptr) {
    json::Value m = json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],
        "cc":[{"email":"carol@example.test"}],"bcc":[{"email":"dave@example.test"}],
        "html":"","text":"Hello Bob.\nSee you."})")
                        .value();
    m["subject"] = subject;
    if (!from.is_null()) m["from"] = from;
    return m;
  }
  // A null sent_folder asks for no Sent copy.
  test::CallResult send(json::Value msg, json::Value sent_folder) {
    json::Value p = json::Value::object();
    p["accountId"] = id;
    p["message"] = std::move(msg);
    p["sentFolderId"] = std::move(sent_folder);
    return test::call(app, "send_message", p);
  }

  // Every message's bytes in a folder, read over a session of the test's own.
  std::vector<std::string> folder_contents(const std::string& folder) {
    std::vector<std::string> out;
    auto settings = test::account("reader", "127.0.0.1", dc.imap_port(), providers::Security::None);
    settings.username = DovecotServer::kUser;
    // A separate provider named "reader" with its own session, so the check does not reuse the
    // app's pooled connection.
    auto provider = providers::new_imap_provider(settings, env);
    test::run_task(app->runtime(), [&]() -> Task<void> {
      auto s = co_await providers::imap_connect_with_timeout(*provider, std::string(DovecotServer::kPassword));
      EXPECT_TRUE(s) << (s ? "" : s.error().display());
      if (!s) co_return;
      // A folder that cannot be selected yields an empty result.
      if (auto sel = co_await (*s)->select(folder, true); sel) {
        auto f = co_await (*s)->uid_fetch("1:*", "(FLAGS BODY.PEEK[])");
        EXPECT_TRUE(f);
        if (f)
          for (const auto& d : *f) {
            const auto* sec = d.section("");
            if (sec && sec->data) out.push_back(*sec->data);
            // BODY.PEEK does not set \Seen itself, so a \Seen flag here means the copy was filed
            // as read.
            EXPECT_TRUE(d.flags && std::find(d.flags->begin(), d.flags->end(), "\\Seen") != d.flags->end());
          }
      }
      (void)co_await (*s)->logout();
    }());
    return out;
  }
};

TEST_F(SendLive, SubmitsOverSmtpAndFilesTheSameBytesInSent) {
  dc.create_mailbox(DovecotServer::kUser, "Sent Items");
  // Stderr is captured so the test can check that a successful send writes no "[send]" line.
  testing::internal::CaptureStderr();
  auto r = send(message("Quarterly report"), "Sent Items");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(err.find("[send]"), std::string::npos) << err;

  auto got = smtp.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mail_from"], email);
  // The envelope includes Dave from bcc, while the Bcc header below stays empty or absent;
  // header_value returns "" for both.
  EXPECT_EQ(got[0].meta["rcpt_tos"],
            json::parse(R"(["bob@example.test","carol@example.test","dave@example.test"])").value());
  EXPECT_EQ(got[0].meta["auth_user"], DovecotServer::kUser);
  const std::string& sent = got[0].bytes;
  EXPECT_EQ(header_value(sent, "Subject"), "Quarterly report");
  EXPECT_EQ(header_value(sent, "From"), "Alice Example <alice@example.test>");
  EXPECT_EQ(header_value(sent, "Bcc"), "");
  const std::string message_id = header_value(sent, "Message-ID");
  ASSERT_FALSE(message_id.empty());

  auto copies = folder_contents("Sent Items");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(header_value(copies[0], "Message-ID"), message_id);
  // The bcc address appears nowhere in the filed copy.
  EXPECT_EQ(copies[0].find("dave@example.test"), std::string::npos);
  // aiosmtpd may prepend trace headers; the submitted message ends its bytes.
  ASSERT_GE(sent.size(), copies[0].size());
  // The Sent copy must equal the tail of what the SMTP server received byte for byte.
  EXPECT_EQ(sent.substr(sent.size() - copies[0].size()), copies[0]);
}

TEST_F(SendLive, AliasSenderAndNoSentFolderMeansNoCopy) {
  dc.create_mailbox(DovecotServer::kUser, "SentNull");
  // The alias is given as "TEAM@…" and goes out in its stored lower-case form with its name
  // "Team". A null Sent folder means no copy.
  auto r = send(message("From the team", json::parse(R"({"email":"TEAM@example.test"})").value()), nullptr);
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto got = smtp.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mail_from"], "team@example.test");
  EXPECT_EQ(header_value(got[0].bytes, "From"), "Team <team@example.test>");
  EXPECT_TRUE(folder_contents("SentNull").empty());
}

TEST_F(SendLive, WrongSmtpPasswordFailsWithTheClientTextAndFilesNothing) {
  dc.create_mailbox(DovecotServer::kUser, "SentWrong");
  // The wrong password makes SMTP authentication fail with 535. It is restored before the Sent
  // folder is read back.
  creds->passwords[id] = "not-the-password";
  auto r = send(message("Never delivered"), "SentWrong");
  ASSERT_FALSE(r.ok);
  const std::string text = r.value.get<std::string>();
  // rfind(…, 0) == 0 checks that the error text starts with this prefix.
  EXPECT_EQ(text.rfind("SMTP: permanent error (535)", 0), 0u) << text;
  EXPECT_TRUE(smtp.received().empty());
  creds->passwords[id] = DovecotServer::kPassword;
  EXPECT_TRUE(folder_contents("SentWrong").empty());
}

TEST_F(SendLive, ForeignSenderIsRefusedBeforeAnyConnection) {
  auto r = send(message("Spoofed", json::parse(R"({"email":"mallory@example.test"})").value()), "Sent");
  ASSERT_FALSE(r.ok);
  // The sender check fails before the SMTP server sees any connection.
  EXPECT_EQ(r.value, "mallory@example.test isn't one of this account's addresses");
  EXPECT_TRUE(smtp.received().empty());
  // Not even the provider was built, so no IMAP connection either.
  test::run_task(app->runtime(), [&]() -> Task<void> {
    auto guard = co_await state->providers.lock().read();
    // The providers map is still empty, so the refusal came before any provider was built.
    EXPECT_TRUE(state->providers.value().empty());
  }());
}

TEST_F(SendLive, UnknownAccountAndMissingSmtp) {
  json::Value p = json::Value::object();
  p["accountId"] = "no-such-account";
  p["message"] = message("x");
  auto r = test::call(app, "send_message", p);
  // An unknown id is reported with the id in the message.
  EXPECT_EQ(r.value, "Account not found: no-such-account");

  test::run_task(app->runtime(), [&]() -> Task<void> {
    auto guard = co_await state->account_list.lock().write();
    // The account's SMTP settings are removed under the account list's write lock.
    state->account_list.value()[0].smtp.reset();
  }());
  r = send(message("x"), "Sent");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "SMTP server not configured");
}

TEST_F(SendLive, RejectedSentCopyIsOnlyReportedOnStderr) {
  testing::internal::CaptureStderr();
  auto r = send(message("Copy refused"), "No Such Folder");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  // The submission still succeeds even though the Sent copy is refused.
  EXPECT_EQ(smtp.received().size(), 1u);
  EXPECT_EQ(err.rfind("[send] alice@example.test: couldn't file a copy in No Such Folder: IMAP error: ", 0), 0u)
      << err;
  // The refused copy produces exactly one stderr line: the prefix above with the account's email.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(SendLive, LostPooledSessionIsReconnectedOnceForTheCopy) {
  dc.create_mailbox(DovecotServer::kUser, "SentKick");
  // The first send leaves a pooled IMAP session that the second send reuses.
  ASSERT_TRUE(send(message("First"), "SentKick").ok);
  // The pooled session is reused within its window without a check, so the
  // next APPEND meets the dropped connection and must reconnect.
  dc.kick(DovecotServer::kUser);
  testing::internal::CaptureStderr();
  auto r = send(message("Second"), "SentKick");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(err.find("[send]"), std::string::npos) << err;
  // Both copies are in the folder, so the second APPEND succeeded after reconnecting.
  EXPECT_EQ(folder_contents("SentKick").size(), 2u);
}

TEST_F(SendLive, GoogleSignInAccountSubmitsWithXoauth2) {
  test::run_task(app->runtime(), [&]() -> Task<void> {
    auto guard = co_await state->account_list.lock().write();
    auto& a = state->account_list.value()[0];
    // The account becomes a Google sign-in account with a client id, so submission uses the stored
    // token instead of the password.
    a.kind = AccountKind::Gmail;
    a.google_client_id = "client-id";
  }());
  // The token is stored under the account id; the test asserts only that XOAUTH2 was the mechanism
  // used.
  creds->tokens[id] = std::string("tok-") + DovecotServer::kUser;
  auto r = send(message("Over OAuth"), nullptr);
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto got = smtp.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mechanism"], "XOAUTH2");
}

}  // namespace
}  // namespace qv
