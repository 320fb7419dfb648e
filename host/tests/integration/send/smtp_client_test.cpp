// The SMTP client against Debian's aiosmtpd started for the suite, and
// against a scripted server for the replies a real server does not give.
#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "message/mime_builder.hpp"
#include "net/smtp/client.hpp"
#include "providers/imap/smtp_submit.hpp"
#include "support/gmime_reader.hpp"
#include "support/smtp_server.hpp"
#include "support/test_app.hpp"

namespace qv::message {
namespace {

using net::smtp::Mechanism;
using net::smtp::Security;
using providers::server_files_sent_mail;
using providers::SmtpSubmission;
using providers::submit_over_smtp;
using Script = test::ScriptedSmtpServer;

// Deadlines of two to five seconds make a stalled or closed server fail a test instead of hanging
// it. The helo_name is the text the scripted servers expect in "EHLO client.test".
net::smtp::Settings quick() {
  net::smtp::Settings s;
  s.timing.connect = std::chrono::milliseconds(2000);
  s.timing.reply = std::chrono::milliseconds(3000);
  s.timing.data_end = std::chrono::milliseconds(5000);
  s.helo_name = "client.test";
  return s;
}

// Builds one message with a To, a Cc and a Bcc recipient, a text body, an HTML body and a binary
// attachment. The envelope must then carry all three addresses while the headers show no Bcc.
OutgoingMessage message() {
  OutgoingMessage m;
  m.to = {{std::string("Bob"), "bob@example.com"}};
  m.cc = {{std::nullopt, "carol@example.com"}};
  m.bcc = {{std::nullopt, "dave@example.com"}};
  m.subject = "Report";
  // Lines that begin with a dot must reach the server unchanged (dot-stuffing).
  m.text = "Hello\n.\n.leading dot\n..two dots\nend";
  m.html = "<p>Hello</p>";
  // The explicit length 7 is needed because the literal starts with a NUL byte, which the const
  // char* constructor would treat as an empty string. The bytes also hold 0xff and a CRLF followed
  // by a dot.
  m.attachments = {{"data.bin", "application/octet-stream", base64_encode(std::string("\0\x01\xff.\r\n.", 7))}};
  return m;
}

// One SmtpTestServer is created for the whole suite and shared by every test. Its received() list
// grows across tests, so each test either compares counts against a snapshot or reads back().
class SmtpDelivery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::SmtpTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Builds on quick() and trusts the test server's CA file, so certificate verification passes.
  // Failures clears extra_ca_files to provoke a verify failure.
  net::smtp::Settings settings() {
    auto s = quick();
    s.extra_ca_files = {server_->ca_file()};
    return s;
  }
  // Runs the submit_over_smtp coroutine to completion on rt_ and returns its result.
  Result<void> submit(SmtpSubmission sub, const BuiltMessage& built, net::smtp::Settings s) {
    return test::run_task(rt_, submit_over_smtp(sub, built, std::move(s)));
  }
  static test::SmtpTestServer* server_;
  Runtime rt_{2, 1};
};
// Stays null outside the suite, between TearDownTestSuite and the next SetUpTestSuite.
test::SmtpTestServer* SmtpDelivery::server_ = nullptr;

// Each case pairs a security mode with the matching port: Tls uses tls_port(), while None and
// StartTls use the plain port(). With oauth set, the secret goes out as a token, and the server
// reports XOAUTH2 rather than PLAIN.
TEST_F(SmtpDelivery, DeliversOverEverySecurityAndMechanism) {
  struct Case {
    const char* what;
    Security security;
    bool tls_port;
    bool oauth;
    std::string secret;
    const char* mechanism;
    bool tls;
  };
  const Case cases[] = {
      {"plain text", Security::None, false, false, "alicepw", "PLAIN", false},
      {"starttls", Security::StartTls, false, false, "alicepw", "PLAIN", true},
      {"tls", Security::Tls, true, false, "alicepw", "PLAIN", true},
      {"xoauth2", Security::Tls, true, true, "tok-alice", "XOAUTH2", true},
  };
  // This snapshot lets each successful case prove it added exactly one message: ++before expects
  // one more delivery per iteration.
  size_t before = server_->received().size();
  for (const auto& c : cases) {
    auto built = build_mime_message({"alice@example.org", "Alice"}, message(), false);
    ASSERT_TRUE(built);
    SmtpSubmission sub{
        {"localhost", c.tls_port ? server_->tls_port() : server_->port(), c.security}, "alice", c.secret, c.oauth};
    auto r = submit(sub, *built, settings());
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    auto got = server_->received();
    ASSERT_EQ(got.size(), ++before) << c.what;
    const auto& last = got.back();
    EXPECT_EQ(last.meta["mail_from"], "alice@example.org") << c.what;
    // The Bcc address must appear among the envelope recipients, in To, Cc, Bcc order, even though
    // the headers must not show it.
    EXPECT_EQ(last.meta["rcpt_tos"], json::Value::array({"bob@example.com", "carol@example.com", "dave@example.com"}))
        << c.what;
    EXPECT_EQ(last.meta["auth_user"], "alice") << c.what;
    EXPECT_EQ(last.meta["mechanism"], c.mechanism) << c.what;
    EXPECT_EQ(last.meta["tls"], c.tls) << c.what;
    // The stored bytes equal the built bytes, so the dot-stuffing of the text and the attachment
    // was undone exactly once on the server side.
    EXPECT_EQ(last.bytes, built->bytes) << c.what;
    auto parsed = test::gmime_parse(last.bytes);
    EXPECT_TRUE(parsed->warnings.empty());
    // The Bcc header must have been stripped from the bytes that are sent.
    EXPECT_EQ(test::gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_BCC).size(), 0u);
  }
}

// The file is 3 MiB plus 7 bytes, which is 3145735 bytes. Since 3145735 mod 3 = 1, its base64 ends
// in a padded group rather than a whole one.
TEST_F(SmtpDelivery, LargeAttachmentArrivesByteForByte) {
  std::string file(3 * 1024 * 1024 + 7, '\0');
  uint32_t x = 12345;
  for (auto& c : file) {
    // A linear congruential step modulo 2^32 with a fixed seed gives the same pseudo-random bytes
    // on every run. The top byte is taken because the low bits of such a generator repeat with
    // short periods.
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  // Lines of dots in the middle of a 7bit attachment test the stuffing too.
  const std::string dots = ".\r\n..\r\n.x\r\n";
  OutgoingMessage m = message();
  m.attachments = {{"big.bin", "application/octet-stream", base64_encode(file)},
                   {"dots.txt", "text/plain", base64_encode(dots)}};
  auto built = build_mime_message({"alice@example.org", "Alice"}, m, false);
  ASSERT_TRUE(built);
  // This submission goes over STARTTLS on the plain port with password authentication.
  auto r = submit({{"localhost", server_->port(), Security::StartTls}, "alice", "alicepw", false}, *built, settings());
  ASSERT_TRUE(r) << r.error().display();
  // back() is this test's message because the shared server appends each delivery it receives.
  const auto got = server_->received().back();
  EXPECT_EQ(got.bytes, built->bytes);
  auto parsed = test::gmime_parse(got.bytes);
  // The test expects the attachments as parts 1 and 2 of the top-level multipart, after the part
  // at index 0.
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  EXPECT_EQ(test::gmime_content(g_mime_multipart_get_part(GMIME_MULTIPART(top), 1)), file);
  EXPECT_EQ(test::gmime_content(g_mime_multipart_get_part(GMIME_MULTIPART(top), 2)), dots);
}

// Calls send_mail directly with a Login that allows only Mechanism::Login. Even though the server
// also offers PLAIN, as the first test shows, the client must choose LOGIN.
TEST_F(SmtpDelivery, LoginMechanismWhenPlainIsNotWanted) {
  auto built = build_mime_message({"bob@example.org", ""}, message(), false);
  ASSERT_TRUE(built);
  net::smtp::Login login{"bob", "bobpw", {Mechanism::Login}};
  auto r = test::run_task(
      rt_, net::smtp::send_mail(rt_.executor(), {"127.0.0.1", server_->port(), Security::StartTls}, login,
                                {built->envelope.from, built->envelope.to}, built->bytes, settings()));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(server_->received().back().meta["mechanism"], "LOGIN");
}

// Every case must fail and leave the server's received list unchanged. Errors are matched as
// prefixes, so only the stable start of each text is pinned.
TEST_F(SmtpDelivery, Failures) {
  auto built = build_mime_message({"alice@example.org", "Alice"}, message(), false);
  ASSERT_TRUE(built);
  struct Case {
    const char* what;
    SmtpSubmission sub;
    bool trust_test_ca;
    const char* error;  // prefix
  };
  const Case cases[] = {
      {"wrong password",
       {{"localhost", server_->port(), Security::StartTls}, "alice", "nope", false},
       true,
       "SMTP: permanent error (535): 5.7.8 Authentication credentials invalid"},
      {"refused token",
       {{"localhost", server_->tls_port(), Security::Tls}, "alice", "tok-bob", true},
       true,
       "SMTP: permanent error (535)"},
      {"untrusted certificate",
       {{"localhost", server_->tls_port(), Security::Tls}, "alice", "alicepw", false},
       false,
       "SMTP: tls error: certificate verify failed"},
      {"untrusted certificate after STARTTLS",
       {{"localhost", server_->port(), Security::StartTls}, "alice", "alicepw", false},
       false,
       "SMTP: tls error: certificate verify failed"},
      {"tls to a plain listener",
       {{"localhost", server_->port(), Security::Tls}, "alice", "alicepw", false},
       true,
       "SMTP: tls error"},
  };
  const size_t before = server_->received().size();
  for (const auto& c : cases) {
    auto s = settings();
    // Without the test CA, the server's certificate can't be verified, both on the implicit-TLS
    // port and after STARTTLS.
    if (!c.trust_test_ca) s.extra_ca_files.clear();
    auto r = submit(c.sub, *built, s);
    ASSERT_FALSE(r) << c.what;
    // rfind(prefix, 0) only tries position 0, so it returns 0 exactly when display() starts with
    // the prefix, and npos otherwise.
    EXPECT_EQ(r.error().display().rfind(c.error, 0), 0u) << c.what << ": " << r.error().display();
  }
  // No case may deliver, including the ones that fail only at authentication.
  EXPECT_EQ(server_->received().size(), before);
}

// A second server is started with wrong_host_certificate set, and its CA is trusted. The TLS error
// expected here therefore cannot come from an unknown CA.
TEST_F(SmtpDelivery, CertificateMustNameTheHost) {
  test::SmtpServerOptions o;
  o.wrong_host_certificate = true;
  test::SmtpTestServer wrong(o);
  auto built = build_mime_message({"alice@example.org", "Alice"}, message(), false);
  auto s = quick();
  s.extra_ca_files = {wrong.ca_file()};
  auto r = submit({{"localhost", wrong.tls_port(), Security::Tls}, "alice", "alicepw", false}, *built, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind("SMTP: tls error", 0), 0u) << r.error().display();
  EXPECT_TRUE(wrong.received().empty());
}

TEST_F(SmtpDelivery, ClosedPortIsAConnectionError) {
  // Nothing listens on port 1 of the loopback address.
  auto built = build_mime_message({"alice@example.org", "Alice"}, message(), false);
  // The user "a" and secret "b" never reach a server, because the connection is refused first.
  auto r = submit({{"127.0.0.1", 1, Security::None}, "a", "b", false}, *built, quick());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "SMTP: Connection error: Connection refused");
}

// ---- scripted server -------------------------------------------------------

class SmtpScripted : public ::testing::Test {
 protected:
  // Sends data_ as user "user" with secret "secret", offering the given mechanisms in order of
  // preference. The default envelope has one sender and one recipient.
  Expected<void, net::smtp::SmtpError> send(Script& server, Security security = Security::None,
                                            std::vector<Mechanism> mechanisms = {Mechanism::Plain, Mechanism::Login},
                                            net::smtp::Settings s = quick(),
                                            net::smtp::Envelope env = {"a@x.org", {"b@y.org"}}) {
    net::smtp::Login login{"user", "secret", std::move(mechanisms)};
    return test::run_task(rt_, net::smtp::send_mail(rt_.executor(), {"127.0.0.1", server.port(), security}, login,
                                                    std::move(env), data_, std::move(s)));
  }
  // Collapses a result into comparable text; "<ok>" stands for success, so a wrong success still
  // shows up readably in the failure message.
  std::string error_of(Script& server, Security security = Security::None, net::smtp::Settings s = quick()) {
    auto r = send(server, security, {Mechanism::Plain, Mechanism::Login}, std::move(s));
    return r ? "<ok>" : r.error().display();
  }
  // The body has a line that starts with a dot and a last line with no CRLF, so both dot-stuffing
  // and the added line end are exercised.
  std::string data_ = "Subject: x\r\n\r\n.dot\r\nline";
  Runtime rt_{2, 1};
};

// Scripts the greeting, expects "EHLO client.test" from quick(), and answers with the given EHLO
// lines. Callers then append the steps that follow.
std::vector<Script::Step> up_to_auth(std::string ehlo_lines) {
  return {Script::send("220 fake ESMTP\r\n"), Script::expect("EHLO client.test"), Script::send(std::move(ehlo_lines))};
}

TEST_F(SmtpScripted, OldAuthFormLoginAndDotStuffing) {
  // The server advertises LOGIN only in the old "AUTH=" form, and its first EHLO line ends in a
  // bare LF. The client must accept both.
  auto steps = up_to_auth("250-fake\n250-AUTH=LOGIN\r\n250 8BITMIME\r\n");  // a bare LF too
  for (auto s : {Script::expect("AUTH LOGIN"), Script::send("334 VXNlcm5hbWU6\r\n"), Script::expect("dXNlcg=="),
                 Script::send("334 UGFzc3dvcmQ6\r\n"), Script::expect("c2VjcmV0"), Script::send("235 2.7.0 ok\r\n"),
                 Script::expect("MAIL FROM:<a@x.org>"), Script::send("250 ok\r\n"), Script::expect("RCPT TO:<b@y.org>"),
                 Script::send("250 ok\r\n"), Script::expect("DATA"), Script::send("354 go\r\n"), Script::read_data(),
                 Script::send("250 2.0.0 queued\r\n"), Script::expect("QUIT")})
    steps.push_back(s);
  // The scripted server plays the steps in order and records in mismatches() every client line
  // that did not match an expect step.
  Script server(steps);
  auto r = send(server);
  ASSERT_TRUE(r) << r.error().display();
  // The leading dot of ".dot" arrives doubled, and "line" arrives with the CRLF the client added
  // before the terminator.
  EXPECT_EQ(server.data(), "Subject: x\r\n\r\n..dot\r\nline\r\n");
  // gtest evaluates the streamed message only when the assertion fails, which is exactly when
  // mismatches() has an element to index.
  EXPECT_TRUE(server.mismatches().empty()) << server.mismatches()[0];
}

// The server lists "XOAUTH2 login plain" in lower case, and the client prefers Plain. The client
// must therefore match names case-insensitively and follow its own order, not the server's.
// SMTPUTF8 is offered and the sender is non-ASCII, so MAIL FROM must carry the SMTPUTF8 parameter.
TEST_F(SmtpScripted, FirstWantedMechanismThatTheServerOffers) {
  auto steps = up_to_auth("250-fake\r\n250-SMTPUTF8\r\n250 AUTH XOAUTH2 login plain\r\n");
  for (auto s : {Script::expect("AUTH PLAIN AHVzZXIAc2VjcmV0"), Script::send("235 ok\r\n"),
                 Script::expect("MAIL FROM:<ü@x.org> SMTPUTF8"), Script::send("250 ok\r\n"), Script::close()})
    steps.push_back(s);
  Script server(steps);
  auto r = send(server, Security::None, {Mechanism::Plain, Mechanism::Login}, quick(), {"ü@x.org", {"b@y.org"}});
  // The script closes right after MAIL FROM, so the send fails. The test only checks that the
  // commands sent were the expected ones.
  ASSERT_FALSE(r);
  EXPECT_TRUE(server.mismatches().empty()) << server.mismatches()[0];
}

TEST_F(SmtpScripted, FailureTexts) {
  struct Case {
    const char* what;
    std::vector<Script::Step> steps;
    Security security;
    const char* error;
  };
  // Joins two step lists into one, so a case can extend a shared prefix.
  auto with = [](std::vector<Script::Step> a, std::vector<Script::Step> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // An expect step with a shorter text accepts a line that begins with it, as the empty
  // mismatches() checks in these cases rely on. For example, "AUTH PLAIN" accepts the full line
  // carrying the credentials.
  const auto authed =
      with(up_to_auth("250-fake\r\n250 AUTH PLAIN\r\n"), {Script::expect("AUTH PLAIN"), Script::send("235 ok\r\n")});
  const Case cases[] = {
      {"no usable mechanism", up_to_auth("250-fake\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n"), Security::None,
       "internal client error: No compatible authentication mechanism was found"},
      {"no AUTH at all", up_to_auth("250 fake\r\n"), Security::None,
       "internal client error: No compatible authentication mechanism was found"},
      {"STARTTLS missing", up_to_auth("250-fake\r\n250 AUTH PLAIN\r\n"), Security::StartTls,
       "internal client error: STARTTLS is not supported on this server"},
      {"bytes after the STARTTLS reply",
       with(up_to_auth("250-fake\r\n250 STARTTLS\r\n"),
            {Script::expect("STARTTLS"), Script::send("220 go ahead\r\n250 injected\r\n"), Script::stall()}),
       Security::StartTls, "response error: data received after the STARTTLS reply"},
      {"greeting without a code",
       {Script::send("hello there\r\n"), Script::stall()},
       Security::None,
       "response error: invalid reply code"},
      {"refused greeting",
       {Script::send("554 5.3.2 go away\r\n"), Script::stall()},
       Security::None,
       "permanent error (554): 5.3.2 go away"},
      {"mixed codes",
       {Script::send("220-a\r\n221 b\r\n"), Script::stall()},
       Security::None,
       "response error: reply lines with different codes"},
      {"closed after greeting",
       {Script::send("220 hi\r\n"), Script::expect("EHLO"), Script::close()},
       Security::None,
       "network error: the server closed the connection"},
      {"busy recipient",
       with(authed, {Script::expect("MAIL FROM"), Script::send("250 ok\r\n"), Script::expect("RCPT TO"),
                     Script::send("450-4.2.0 Mailbox busy\r\n450 4.2.0 try later\r\n"), Script::stall()}),
       Security::None, "transient error (450): 4.2.0 Mailbox busy 4.2.0 try later"},
      {"data refused",
       with(authed, {Script::expect("MAIL FROM"), Script::send("250 ok\r\n"), Script::expect("RCPT TO"),
                     Script::send("250 ok\r\n"), Script::expect("DATA"), Script::send("354 go\r\n"),
                     Script::read_data(), Script::send("552 5.3.4 Message too big\r\n"), Script::stall()}),
       Security::None, "permanent error (552): 5.3.4 Message too big"},
      {"closed after the final dot",
       with(authed, {Script::expect("MAIL FROM"), Script::send("250 ok\r\n"), Script::expect("RCPT TO"),
                     Script::send("250 ok\r\n"), Script::expect("DATA"), Script::send("354 go\r\n"),
                     Script::read_data(), Script::close()}),
       Security::None, "the server did not confirm the message; it may have been sent"},
      {"DATA answered with 250",
       with(authed,
            {Script::expect("MAIL FROM"), Script::send("250 ok\r\n"), Script::expect("RCPT TO"),
             Script::send("250 ok\r\n"), Script::expect("DATA"), Script::send("250 what\r\n"), Script::stall()}),
       Security::None, "response error: unexpected reply 250 what"},
      {"TLS to a plain server", {Script::send("220 plain\r\n"), Script::stall()}, Security::Tls, "tls error"},
      {"endless reply line",
       {Script::send("220-" + std::string(5000, 'x')), Script::stall()},
       Security::None,
       "response error: reply line too long"},
  };
  // A fresh scripted server for each case keeps one case's leftover steps from affecting the next.
  for (const auto& c : cases) {
    Script server(c.steps);
    std::string e = error_of(server, c.security);
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.what << ": " << e;
    EXPECT_TRUE(server.mismatches().empty()) << c.what << ": " << server.mismatches()[0];
    // When STARTTLS is demanded but not offered, the client must stop after EHLO. Otherwise AUTH
    // would go out unencrypted, so lines() must hold only the EHLO line.
    if (std::string(c.what) == "STARTTLS missing") {
      EXPECT_EQ(server.lines().size(), 1u) << "nothing after EHLO may be sent in plain text";
    }
  }
}

// Three stalls are covered: a plain server that never greets, a TLS connection that never
// completes, and a server that never answers the end of the data.
TEST_F(SmtpScripted, StallsEndAtTheConfiguredDeadline) {
  auto short_waits = quick();
  short_waits.timing.reply = std::chrono::milliseconds(300);
  // data_end (400 ms) is longer than reply (300 ms). An elapsed time of at least 400 ms therefore
  // shows that the wait after the terminator uses data_end, not reply.
  short_waits.timing.data_end = std::chrono::milliseconds(400);
  {
    Script server({Script::stall()});
    EXPECT_EQ(error_of(server, Security::None, short_waits), "network error: timed out waiting for the server");
  }
  {
    Script server({Script::stall()});
    EXPECT_EQ(error_of(server, Security::Tls, short_waits).rfind("network error: timed out", 0), 0u);
  }
  {
    auto steps = up_to_auth("250-fake\r\n250 AUTH PLAIN\r\n");
    for (auto s : {Script::expect("AUTH PLAIN"), Script::send("235 ok\r\n"), Script::expect("MAIL FROM"),
                   Script::send("250 ok\r\n"), Script::expect("RCPT TO"), Script::send("250 ok\r\n"),
                   Script::expect("DATA"), Script::send("354 go\r\n"), Script::stall()})
      steps.push_back(s);
    Script server(steps);
    auto start = std::chrono::steady_clock::now();
    // The data went out: without the reply to its end the message may have gone.
    EXPECT_EQ(error_of(server, Security::None, short_waits),
              "the server did not confirm the message; it may have been sent");
    // The wait must last at least the full data_end deadline before the client gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  }
}

// The bad address is the second recipient, so every recipient is checked, not just the first. The
// target is port 1 with no login, so reaching the network would give a connection error instead of
// this text.
TEST(SmtpEnvelope, ControlCharactersAreRefusedBeforeConnecting) {
  Runtime rt{2, 1};
  for (const char* bad : {"a\r\n@x.org", "a@x.org\rRCPT TO:<c@d>", "a\t@x.org", "<a@x.org>"}) {
    auto r = test::run_task(rt, net::smtp::send_mail(rt.executor(), {"127.0.0.1", 1, Security::None}, std::nullopt,
                                                     {"ok@x.org", {"b@y.org", bad}}, "x", quick()));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display().rfind("internal client error: the address", 0), 0u) << r.error().display();
  }
}

// A missing final CRLF is added, a dot at the start of any line is doubled, and ".\r\n" ends the
// data. Tracing the last case: ".a" becomes "..a", "." becomes "..", "b." is unchanged because its
// dot is not at a line start, and ".." becomes "...".
TEST(SmtpData, DotStuffingAndTerminator) {
  EXPECT_EQ(net::smtp::data_with_terminator(""), ".\r\n");
  EXPECT_EQ(net::smtp::data_with_terminator("a\r\n"), "a\r\n.\r\n");
  EXPECT_EQ(net::smtp::data_with_terminator("a"), "a\r\n.\r\n");
  EXPECT_EQ(net::smtp::data_with_terminator(".a\r\n.\r\nb.\r\n..\r\n"), "..a\r\n..\r\nb.\r\n...\r\n.\r\n");
}

// Hosts match whole labels in any case. "smtp.notgmail.com" and "gmail.com.evil.example" contain
// the right letters but not as whole labels at the right end. An empty host is refused.
TEST(SentCopyRule, WholeLabelsAnyCase) {
  for (const char* yes : {"smtp.gmail.com", "SMTP.GMAIL.COM", "gmail.com", "smtp.googlemail.com", "smtp.office365.com",
                          "smtp-mail.outlook.com"})
    EXPECT_TRUE(server_files_sent_mail(yes)) << yes;
  for (const char* no : {"smtp.notgmail.com", "mail.example.com", "gmail.com.evil.example", "outlook.co", ""})
    EXPECT_FALSE(server_files_sent_mail(no)) << no;
}

}  // namespace
}  // namespace qv::message
