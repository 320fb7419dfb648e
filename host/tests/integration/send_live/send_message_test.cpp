// send_message against real servers on loopback: aiosmtpd for submission,
// the private Dovecot for the account's IMAP and its Sent copy.
#include <gtest/gtest.h>

#include "send/delivery.hpp"
#include "support/live_account.hpp"
#include "support/log_capture.hpp"
#include "support/smtp_server.hpp"

namespace qv {
namespace {

using test::DovecotServer;

// Prefixing the bytes with "\r\n" lets a header on the very first line match the same "\r\nName: "
// key as any later header; an absent header yields an empty string.
std::string header_value(const std::string& bytes, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  size_t at = ("\r\n" + bytes).find(key);
  if (at == std::string::npos) return {};
  // The offset was found in the prefixed copy, which is two bytes longer than `bytes`, so adding
  // key.size() - 2 lands on the value's first byte: for "Subject: Hi\r\n…" the key is 11 bytes,
  // found at 0, giving 9.
  at += key.size() - 2;
  return bytes.substr(at, bytes.find("\r\n", at) - at);
}

// The SMTP server accepts Dovecot's user and password, so the account's one stored password
// authenticates both IMAP and submission.
struct SendLive : test::LiveAccount {
  test::SmtpTestServer smtp{
      test::SmtpServerOptions{std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword}};

  void SetUp() override {
    // IMAP goes to the private Dovecot; submission uses implicit TLS on the test server's TLS
    // port.
    start(dc.imap_port(), ServerConfig{"localhost", smtp.tls_port(), Security::Tls});
    auto services = std::make_shared<send::SendServices>();
    // The test server's CA file is added so certificate checks accept its certificate; the
    // generous timeouts keep a slow loopback run from being mistaken for a failed send.
    services->smtp.extra_ca_files = {smtp.ca_file()};
    services->smtp.timing.connect = std::chrono::milliseconds(10000);
    services->smtp.timing.reply = std::chrono::milliseconds(10000);
    services->smtp.timing.data_end = std::chrono::milliseconds(10000);
    app->states().manage(services);
  }

  // One To, one Cc and one Bcc recipient; `from` is set only when given, and the tests below then
  // expect the account's own name and address in From.
  json::Value message(const std::string& subject, json::Value from = nullptr) {
    json::Value m = json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],
        "cc":[{"email":"carol@example.test"}],"bcc":[{"email":"dave@example.test"}],
        "html":"","text":"Hello Bob.\nSee you."})")
                        .value();
    m["subject"] = subject;
    if (!from.is_null()) m["from"] = from;
    return m;
  }
  // A null `sent_folder` asks for no Sent copy at all.
  test::CallResult send(json::Value msg, json::Value sent_folder) {
    json::Value p = json::Value::object();
    p["accountId"] = id;
    p["message"] = std::move(msg);
    p["sentFolderId"] = std::move(sent_folder);
    return test::call(app, "send_message", p);
  }

  // Every message's bytes in a folder; a filed copy is always seen.
  std::vector<std::string> folder_contents(const std::string& folder) {
    std::vector<std::string> out;
    // Each filed copy is checked for \Seen as its bytes are collected.
    for (auto& m : folder_messages(folder)) {
      EXPECT_TRUE(m.has_flag("\\Seen"));
      out.push_back(std::move(m.bytes));
    }
    return out;
  }
};

TEST_F(SendLive, SubmitsOverSmtpAndFilesTheSameBytesInSent) {
  dc.create_mailbox(DovecotServer::kUser, "Sent Items");
  // Stderr is captured to prove a fully successful send prints no "[send]" line.
  testing::internal::CaptureStderr();
  auto r = send(message("Quarterly report"), "Sent Items");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(err.find("[send]"), std::string::npos) << err;

  auto got = smtp.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mail_from"], email);
  // The envelope carries the Bcc address while the From/Subject/Bcc header checks below show it
  // never reaches the message headers.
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
  // The Bcc recipient must not leak into the stored copy either.
  EXPECT_EQ(copies[0].find("dave@example.test"), std::string::npos);
  // aiosmtpd may prepend trace headers; the submitted message ends its bytes.
  ASSERT_GE(sent.size(), copies[0].size());
  // The copy must equal the tail of what SMTP received, so the Sent copy is byte-for-byte the
  // submitted message.
  EXPECT_EQ(sent.substr(sent.size() - copies[0].size()), copies[0]);
}

TEST_F(SendLive, AliasSenderAndNoSentFolderMeansNoCopy) {
  dc.create_mailbox(DovecotServer::kUser, "SentNull");
  // The alias is given in upper case; the envelope and From are expected in lower case with a
  // display name.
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
  creds->passwords[id] = "not-the-password";
  auto r = send(message("Never delivered"), "SentWrong");
  ASSERT_FALSE(r.ok);
  const std::string text = r.value.get<std::string>();
  // rfind(…, 0) == 0 is a starts-with test on the client's error text.
  EXPECT_EQ(text.rfind("SMTP: permanent error (535)", 0), 0u) << text;
  EXPECT_TRUE(smtp.received().empty());
  // The right password is restored before reading the folder, since folder_contents reads over
  // IMAP with the same credentials.
  creds->passwords[id] = DovecotServer::kPassword;
  EXPECT_TRUE(folder_contents("SentWrong").empty());
}

TEST_F(SendLive, ForeignSenderIsRefusedBeforeAnyConnection) {
  auto r = send(message("Spoofed", json::parse(R"({"email":"mallory@example.test"})").value()), "Sent");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value, "mallory@example.test isn't one of this account's addresses");
  EXPECT_TRUE(smtp.received().empty());
  // Not even the provider was built, so no IMAP connection either.
  test::run_task(app->runtime(), [&]() -> Task<void> {
    auto guard = co_await state->providers.lock().read();
    EXPECT_TRUE(state->providers.value().empty());
  }());
}

TEST_F(SendLive, UnknownAccountAndMissingSmtp) {
  json::Value p = json::Value::object();
  p["accountId"] = "no-such-account";
  p["message"] = message("x");
  auto r = test::call(app, "send_message", p);
  EXPECT_EQ(r.value, "Account not found: no-such-account");

  // With the account's SMTP settings removed, the send fails before any connection.
  edit_account([](auto& list) { list[0].smtp.reset(); });
  r = send(message("x"), "Sent");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "SMTP server not configured");
}

// A send's log lines name the account by its id: neither the account's
// address, a recipient's, nor the server's refusal text reaches the log.
TEST_F(SendLive, SendLogsNoAddress) {
  test::LogCapture log;
  // Filing into a missing folder still counts as a sent message, which is what makes the log line
  // appear.
  auto r = send(message("Logged send"), "No Such Folder");
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Exactly one log line names the account by id; the lines below prove no address or server text
  // rides along.
  ASSERT_EQ(log.count("[send] account " + id + ": "), 1u) << log.joined();
  EXPECT_EQ(log.count(email), 0u) << log.joined();
  EXPECT_EQ(log.count("@"), 0u) << log.joined();
  EXPECT_EQ(log.count("Mailbox doesn't exist"), 0u) << log.joined();
}

TEST_F(SendLive, RejectedSentCopyIsOnlyReportedOnStderr) {
  testing::internal::CaptureStderr();
  auto r = send(message("Copy refused"), "No Such Folder");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(smtp.received().size(), 1u);
  // The whole stderr output is this single line, naming the folder but only a generic IMAP
  // failure.
  EXPECT_EQ(err, "[send] account " + id + ": couldn't file a copy in No Such Folder: IMAP failure\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(SendLive, LostPooledSessionIsReconnectedOnceForTheCopy) {
  dc.create_mailbox(DovecotServer::kUser, "SentKick");
  // The first send leaves a pooled IMAP session behind for the second to reuse.
  ASSERT_TRUE(send(message("First"), "SentKick").ok);
  // The pooled session is reused within its window without a check, so the
  // next APPEND meets the dropped connection and must reconnect.
  dc.kick(DovecotServer::kUser);
  testing::internal::CaptureStderr();
  auto r = send(message("Second"), "SentKick");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(err.find("[send]"), std::string::npos) << err;
  // Both copies landing shows the reconnect recovered the APPEND without printing an error.
  EXPECT_EQ(folder_contents("SentKick").size(), 2u);
}

TEST_F(SendLive, GoogleSignInAccountSubmitsWithXoauth2) {
  edit_account([](auto& list) {
    list[0].kind = AccountKind::Gmail;
    list[0].google_client_id = "client-id";
  });
  // The token carries the Dovecot user name so the test server can match it to the account.
  creds->tokens[id] = std::string("tok-") + DovecotServer::kUser;
  auto r = send(message("Over OAuth"), nullptr);
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto got = smtp.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].meta["mechanism"], "XOAUTH2");
}

}  // namespace
}  // namespace qv
