// Connection and login against a real Dovecot: every security mode with a
// password and with XOAUTH2, and each failure the user can meet, produced
// for real (through the fault proxy where the server must misbehave).
#include <gtest/gtest.h>

#include "providers/imap/connection.hpp"
#include "support/imap_test_env.hpp"
#include "support/proxy.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::providers;
using qv::test::DovecotServer;
using qv::test::FaultProxy;
using namespace std::chrono_literals;

namespace {

// Each test shares the one Dovecot instance and a single env. A change to env->timing therefore
// applies to every provider that the test builds from env. acct-1 has both a stored password and a
// stored token.
class Login : public ::testing::Test {
 protected:
  DovecotServer& dc = DovecotServer::shared();
  Runtime rt{2};
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<ImapEnvironment> env = test::make_env(dc, creds);

  void SetUp() override {
    creds->passwords["acct-1"] = DovecotServer::kPassword;
    creds->tokens["acct-1"] = DovecotServer::kToken;
  }

  // Each call builds a fresh provider. A given password takes the place of the stored one, and a
  // non-null e takes the place of the fixture's env.
  Result<std::unique_ptr<ImapSession>> connect(AccountSettings a, std::optional<std::string> password = std::nullopt,
                                               std::shared_ptr<ImapEnvironment> e = nullptr) {
    auto p = new_imap_provider(std::move(a), e ? e : env);
    return test::run_task(rt, imap_connect_with_timeout(*p, std::move(password)));
  }

  // On an unexpected success this returns "<connected>", so the caller's equality check fails with
  // readable text instead of crashing on error().
  std::string error_of(AccountSettings a, std::optional<std::string> password = std::nullopt,
                       std::shared_ptr<ImapEnvironment> e = nullptr) {
    auto r = connect(std::move(a), std::move(password), std::move(e));
    EXPECT_FALSE(r.has_value());
    return r ? std::string("<connected>") : r.error().display();
  }

  // Only Tls uses the implicit-TLS port. StartTls and None both use the plain port, and StartTls
  // upgrades the connection there.
  uint16_t port_for(Security s) const { return s == Security::Tls ? dc.imaps_port() : dc.imap_port(); }
};

}  // namespace

TEST_F(Login, EverySecurityWithPasswordAndXoauth2) {
  struct Case {
    const char* name;
    Security security;
    const char* host;
    bool oauth;
  };
  const Case cases[] = {
      {"tls password", Security::Tls, "localhost", false},
      {"tls xoauth2", Security::Tls, "127.0.0.1", true},
      {"starttls password", Security::StartTls, "localhost", false},
      {"starttls xoauth2", Security::StartTls, "localhost", true},
      {"none password", Security::None, "127.0.0.1", false},
      {"none xoauth2", Security::None, "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    // The OAuth cases use the Gmail kind with a client id, so login goes through XOAUTH2 with the
    // stored token instead of the password.
    auto a = test::account("acct-1", c.host, port_for(c.security), c.security,
                           c.oauth ? AccountKind::Gmail : AccountKind::Imap);
    if (c.oauth) a.google_client_id = "client-id";
    auto s = connect(a);
    ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error().display();
    // StartTls counts as TLS too, since the stream was upgraded before login.
    EXPECT_EQ((*s)->stream().is_tls(), c.security != Security::None) << c.name;
    auto sel = test::run_task(rt, (*s)->select("INBOX"));
    ASSERT_TRUE(sel.has_value()) << c.name << ": " << sel.error().display();
    // A UIDVALIDITY in the SELECT reply shows that login and selection both succeeded.
    EXPECT_TRUE(sel->uid_validity.has_value()) << c.name;
    auto out = test::run_task(rt, (*s)->logout());
    EXPECT_TRUE(out.has_value()) << c.name;
  }
}

TEST_F(Login, LoginNameIsUsernameElseEmailAndGivenPasswordWins) {
  // This account id has no stored password, so only the password passed to connect can succeed.
  auto a = test::account("no-stored-password", "127.0.0.1", dc.imap_port(), Security::None);
  a.email = "carol@example.test";
  a.username = DovecotServer::kUser;
  // No stored password: the given one is used.
  EXPECT_TRUE(connect(a, std::string(DovecotServer::kPassword)).has_value());
  // Without username the email is the login name, a user Dovecot does not know.
  a.username.reset();
  // With the username gone, the email becomes the login name and Dovecot rejects it, even though
  // the password is correct.
  EXPECT_EQ(error_of(a, std::string(DovecotServer::kPassword)),
            "Authentication failed: The server rejected the username or password.");
}

TEST_F(Login, RejectedCredentialsGiveTheAccountKindsText) {
  struct Case {
    const char* name;
    AccountKind kind;
    bool oauth;
    std::string expected;
  };
  // All four cases hit the same server and differ only in account kind and login method. The kind
  // alone chooses the text the user sees.
  const Case cases[] = {
      {"imap", AccountKind::Imap, false, "Authentication failed: The server rejected the username or password."},
      {"icloud", AccountKind::ICloud, false,
       "Authentication failed: iCloud rejected the password. Use an app-specific password from appleid.apple.com, "
       "not your Apple ID password, and your full iCloud email address."},
      {"gmail app password", AccountKind::Gmail, false,
       "Authentication failed: Gmail rejected the password. Use a 16-letter app password from "
       "myaccount.google.com/apppasswords (requires 2-Step Verification), not your regular Google password."},
      // XOAUTH2 with a token the server refuses: it sends an error
      // challenge, we answer with an empty line, it ends with NO
      // [AUTHENTICATIONFAILED].
      {"gmail google sign-in", AccountKind::Gmail, true,
       "Authentication failed: Gmail rejected the Google sign-in. On Google's consent screen, make sure the box for "
       "\"Read, compose, send, and permanently delete all your email from Gmail\" is checked, then try again. If "
       "you're on Google Workspace, your admin may need to allow IMAP or this app."},
  };
  // Both stored secrets are wrong for every case below.
  creds->passwords["acct-1"] = "wrong";
  creds->tokens["acct-1"] = "expired-token";
  for (const auto& c : cases) {
    auto a = test::account("acct-1", "localhost", dc.imaps_port(), Security::Tls, c.kind);
    if (c.oauth) a.google_client_id = "client-id";
    EXPECT_EQ(error_of(a), c.expected) << c.name;
  }
}

TEST_F(Login, FailuresBeforeAnyConnection) {
  // With no server host set, the attempt stops before any credential lookup or connection.
  AccountSettings none;
  none.id = "acct-1";
  none.email = "alice";
  EXPECT_EQ(error_of(none), "IMAP server not configured");

  auto a = test::account("unknown-account", "127.0.0.1", dc.imap_port(), Security::None);
  EXPECT_EQ(error_of(a), "Authentication failed: no stored credentials (No matching entry found in secure storage)");

  // Nothing listens on this port, so the connect is refused. The expected text includes the
  // operating system's error number.
  auto refused = test::account("acct-1", "127.0.0.1", test::free_loopback_port(), Security::None);
  EXPECT_EQ(error_of(refused), "Network error: Connection refused (os error 111)");

  auto bad_pw = test::account("acct-1", "127.0.0.1", dc.imap_port(), Security::None);
  // A password containing CR LF and a second command line is refused by validation before anything
  // is sent, and the message quotes the first bad character.
  auto r = error_of(bad_pw, std::string("pass\r\nA2 LOGOUT"));
  EXPECT_EQ(r, "Authentication failed: validate: invalid character in input: '\\r'");
}

TEST_F(Login, ServerMisbehaviourTexts) {
  // The short connect deadline keeps each silent case to about 600ms.
  env->timing.connect_deadline = 600ms;
  struct Case {
    const char* name;
    FaultProxy::OnAccept on_accept;
    Security security;
    std::string expected;
  };
  // A silent server fails in the same way for every mode. A close before the greeting gives a
  // different text per mode: no greeting after the STARTTLS path, a closed connection in plain
  // mode, and a handshake EOF under TLS.
  const Case cases[] = {
      {"silent, tls", FaultProxy::OnAccept::Silent, Security::Tls,
       "Couldn't reach 127.0.0.1: the server didn't respond"},
      {"silent, starttls", FaultProxy::OnAccept::Silent, Security::StartTls,
       "Couldn't reach 127.0.0.1: the server didn't respond"},
      {"silent, none", FaultProxy::OnAccept::Silent, Security::None,
       "Couldn't reach 127.0.0.1: the server didn't respond"},
      {"closed before greeting, starttls", FaultProxy::OnAccept::Close, Security::StartTls, "no IMAP greeting"},
      {"closed before greeting, none", FaultProxy::OnAccept::Close, Security::None,
       "Network error: The mail server closed the connection"},
      {"closed before greeting, tls", FaultProxy::OnAccept::Close, Security::Tls, "Network error: tls handshake eof"},
  };
  for (const auto& c : cases) {
    FaultProxy proxy(c.security == Security::Tls ? dc.imaps_port() : dc.imap_port(), "127.0.0.1",
                     c.security == Security::Tls);
    proxy.set_on_accept(c.on_accept);
    auto a = test::account("acct-1", "127.0.0.1", proxy.port(), c.security);
    EXPECT_EQ(error_of(a), c.expected) << c.name;
  }
}

TEST_F(Login, RefusedStartTlsAndOddLoginReplies) {
  FaultProxy proxy(dc.imap_port());
  // {tag} takes the tag of the client's command, so the canned NO answers that exact command.
  proxy.on_client_line("STARTTLS", FaultProxy::Action::Reply, "{tag} NO STARTTLS is switched off here");
  auto a = test::account("acct-1", "localhost", proxy.port(), Security::StartTls);
  // A refused STARTTLS is reported as an IMAP error, not as an authentication failure.
  EXPECT_EQ(error_of(a), "IMAP error: no response: code: none, info: STARTTLS is switched off here");

  // A NO without either marker shows the server's own reply.
  proxy.clear_rules();
  proxy.on_client_line("LOGIN", FaultProxy::Action::Reply, "{tag} NO [UNAVAILABLE] Maintenance, try later");
  auto b = test::account("acct-1", "127.0.0.1", proxy.port(), Security::None);
  // Without an authentication-failed marker or credential wording, the server's own code and text
  // are shown.
  EXPECT_EQ(error_of(b), "Authentication failed: code: UNAVAILABLE, info: Maintenance, try later");

  // "invalid credentials" in the text counts as a rejected password.
  proxy.clear_rules();
  proxy.on_client_line("LOGIN", FaultProxy::Action::Reply, "{tag} NO Invalid Credentials (Failure)");
  EXPECT_EQ(error_of(b), "Authentication failed: The server rejected the username or password.");

  // LOGIN sends both values as quoted strings.
  auto t = proxy.transcript();
  bool saw = false;
  for (const auto& l : t)
    if (l.find("LOGIN \"alice\" \"alice-pw\"") != std::string::npos) saw = true;
  EXPECT_TRUE(saw);
}

TEST_F(Login, CapabilityRefusedAfterLoginKeepsTheLogin) {
  struct Case {
    const char* name;
    bool greeting_lists;  // else CAPABILITY goes out with the LOGIN
    std::string reply;    // the server's answer to CAPABILITY
  };
  const Case cases[] = {
      {"bad", true, "{tag} BAD Command not understood here"},
      {"no", true, "{tag} NO Not now"},
      {"unreadable line", true, "* 7 FROB ((\r\n{tag} OK done"},
      {"bad, pipelined", false, "{tag} BAD Command not understood here"},
      {"unreadable line, pipelined", false, "* 7 FROB ((\r\n{tag} OK done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultProxy proxy(dc.imap_port());
    // The login's answer names no capabilities, so they are asked after it.
    proxy.rewrite_server_line("Logged in", "{tag} OK Logged in");
    // With a bare greeting the client learns no capabilities up front and sends CAPABILITY
    // together with LOGIN.
    if (!c.greeting_lists) proxy.rewrite_server_line("* OK", "* OK ready");
    proxy.on_client_line("CAPABILITY", FaultProxy::Action::Reply, c.reply);
    auto s = connect(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None));
    ASSERT_TRUE(s.has_value()) << s.error().display();
    // LITERAL+ is known only when the greeting listed it. A failed CAPABILITY adds nothing, yet
    // the login stands.
    EXPECT_EQ((*s)->has_capability("LITERAL+"), c.greeting_lists);
    auto sel = test::run_task(rt, (*s)->select("INBOX"));
    EXPECT_TRUE(sel.has_value()) << (sel ? "" : sel.error().display());
  }
}

TEST_F(Login, SilenceDuringLoginIsReportedAsAuthFailure) {
  // A 1000ms read timeout ends the stalled LOGIN quickly.
  env->timing.read_timeout = 1000ms;
  FaultProxy proxy(dc.imap_port());
  proxy.on_client_line("LOGIN", FaultProxy::Action::Stall);
  auto a = test::account("acct-1", "127.0.0.1", proxy.port(), Security::None);
  EXPECT_EQ(error_of(a), "Authentication failed: io: The mail server stopped responding");
}

TEST_F(Login, BadCertificates) {
  // A server certificate from a CA we do not trust.
  auto untrusting = test::make_env(dc, creds, dc.other_ca_file());
  auto a = test::account("acct-1", "localhost", dc.imaps_port(), Security::Tls);
  auto e = error_of(a, std::nullopt, untrusting);
  EXPECT_EQ(e.rfind("Network error: invalid peer certificate: ", 0), 0u) << e;
  // STARTTLS checks the certificate the same way.
  auto b = test::account("acct-1", "localhost", dc.imap_port(), Security::StartTls);
  e = error_of(b, std::nullopt, untrusting);
  EXPECT_EQ(e.rfind("Network error: invalid peer certificate: ", 0), 0u) << e;
  // A trusted certificate for another name (reached through 127.0.0.2).
  FaultProxy other_name(dc.imaps_port(), "127.0.0.2", true);
  auto c = test::account("acct-1", "127.0.0.2", other_name.port(), Security::Tls);
  e = error_of(c);
  EXPECT_EQ(e.rfind("Network error: invalid peer certificate: ", 0), 0u) << e;
}

TEST_F(Login, ReadGuardMarksBrokenAndWatcherSessionWaits) {
  env->timing.read_timeout = test::kSwallowedAnswer;
  FaultProxy proxy(dc.imap_port());
  auto p = new_imap_provider(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None), env);

  // A command session: silence fails the command and sets the flag.
  auto opened = test::run_task(rt, open_imap_session(*p, test::kSwallowedAnswer, std::nullopt));
  ASSERT_TRUE(opened.has_value());
  proxy.on_client_line("NOOP", FaultProxy::Action::Stall);
  auto noop = test::run_task(rt, opened->session->noop());
  ASSERT_FALSE(noop.has_value());
  EXPECT_EQ(noop.error().to_app_error().display(), "IMAP error: io: The mail server stopped responding");
  // The flag stays set after the failed NOOP.
  EXPECT_TRUE(opened->broken->load());

  // The watcher's session has no read timeout: a quiet IDLE is no error.
  auto watcher = test::run_task(rt, open_imap_session(*p, std::nullopt, std::nullopt));
  ASSERT_TRUE(watcher.has_value());
  auto& s = *watcher->session;
  ASSERT_TRUE(test::run_task(rt, s.select("INBOX")).has_value());
  ASSERT_TRUE(test::run_task(rt, s.idle_start()).has_value());
  // A wait that runs out with no updates returns an empty list, not an error.
  auto quiet = test::run_task(rt, s.idle_wait(600ms));
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->empty());
  // New mail arrives while idling.
  dc.deliver(DovecotServer::kUser, "INBOX", "From: a@b\r\nSubject: idle\r\n\r\nhi\r\n");
  // (Dovecot may send "* OK Still here" first.)
  bool exists = false;
  // Up to five waits of 10s each, because other untagged lines may arrive before the EXISTS.
  for (int i = 0; i < 5 && !exists; ++i) {
    auto news = test::run_task(rt, s.idle_wait(10s));
    ASSERT_TRUE(news.has_value());
    for (auto& u : *news) exists |= std::holds_alternative<net::imap::ExistsData>(u.data);
  }
  EXPECT_TRUE(exists);
  EXPECT_TRUE(test::run_task(rt, s.idle_done()).has_value());
  // A quiet IDLE followed by updates never sets the broken flag.
  EXPECT_FALSE(watcher->broken->load());
}

TEST_F(Login, UnsolicitedResponsesMidCommand) {
  FaultProxy proxy(dc.imap_port());
  // {line} stands for the original completion line. The three unsolicited responses are put in
  // front of it.
  proxy.rewrite_server_line("NOOP completed",
                            "* 7 EXISTS\r\n* 2 EXPUNGE\r\n* 1 FETCH (UID 5 FLAGS (\\Seen))\r\n{line}");
  auto p = new_imap_provider(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None), env);
  auto s = test::run_task(rt, imap_connect_with_timeout(*p, std::nullopt));
  ASSERT_TRUE(s.has_value());
  auto r = test::run_task(rt, (*s)->run(net::imap::CommandBuilder("NOOP").build().value()));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // run collects the untagged responses in the order they arrived before the tagged completion.
  ASSERT_EQ(r->untagged.size(), 3u);
  EXPECT_EQ(std::get<net::imap::ExistsData>(r->untagged[0].data).n, 7u);
  EXPECT_EQ(std::get<net::imap::ExpungeData>(r->untagged[1].data).seq, 2u);
  EXPECT_EQ(*std::get<net::imap::FetchData>(r->untagged[2].data).uid, 5u);
}

TEST(ServerName, ValidNames) {
  struct Case {
    const char* host;
    bool valid;
  };
  // Trailing dots, IPv6 literals and underscores are accepted. Empty names, spaces, leading
  // hyphens, empty labels and non-ASCII bytes are rejected.
  const Case cases[] = {{"imap.example.com", true},
                        {"localhost", true},
                        {"127.0.0.1", true},
                        {"::1", true},
                        {"mail_1.example", true},
                        {"a..b", false},
                        {"-bad.example", false},
                        {"bad host", false},
                        {"", false},
                        {"ex\xc3\xa4mple.com", false},
                        {"trailing.dot.", true}};
  for (const auto& c : cases) EXPECT_EQ(net::is_valid_server_name(c.host), c.valid) << c.host;
}

TEST_F(Login, SynchronisingAndNonSynchronisingLiterals) {
  FaultProxy proxy(dc.imap_port());
  auto p = new_imap_provider(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None), env);
  auto s = test::run_task(rt, imap_connect_with_timeout(*p, std::nullopt));
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE((*s)->has_capability("LITERAL+"));
  for (bool plus : {false, true}) {
    // The second argument picks the non-synchronising form, so "Sent" goes out as {4+} instead of
    // {4}.
    auto cmd = net::imap::CommandBuilder("SELECT", plus).sp().literal("Sent").build();
    auto r = test::run_task(rt, (*s)->run(std::move(*cmd)));
    ASSERT_TRUE(r.has_value()) << plus << ": " << r.error().display();
  }
  // The synchronising form waited for the server's "+" before the literal.
  auto t = proxy.transcript();
  // The synchronising literal's line must be followed directly in the transcript by the server's
  // "+" continuation.
  auto marker =
      std::find_if(t.begin(), t.end(), [](const std::string& l) { return l.find("SELECT {4}") != std::string::npos; });
  ASSERT_NE(marker, t.end());
  ASSERT_NE(marker + 1, t.end());
  EXPECT_EQ((marker + 1)->rfind("S: +", 0), 0u);
  EXPECT_EQ(proxy.client_lines_with("SELECT {4+}"), 1u);
}

// An IDLE wait that runs out cancels a pending TLS read; the stream must
// stay usable afterwards.
TEST_F(Login, IdleWaitOverTlsLeavesTheStreamUsable) {
  auto p = new_imap_provider(test::account("acct-1", "localhost", dc.imaps_port(), Security::Tls), env);
  auto w = test::run_task(rt, open_imap_session(*p, std::nullopt, std::nullopt));
  ASSERT_TRUE(w.has_value()) << w.error().display();
  auto& s = *w->session;
  ASSERT_TRUE(test::run_task(rt, s.select("INBOX")).has_value());
  ASSERT_TRUE(test::run_task(rt, s.idle_start()).has_value());
  // Each of the three timed-out waits cancels a pending TLS read on the same stream.
  for (int i = 0; i < 3; ++i) {
    auto r = test::run_task(rt, s.idle_wait(200ms));
    ASSERT_TRUE(r.has_value()) << r.error().display();
  }
  ASSERT_TRUE(test::run_task(rt, s.idle_done()).has_value());
  // A NOOP succeeding after IDLE ends shows the stream still works after those cancellations.
  auto n = test::run_task(rt, s.noop());
  EXPECT_TRUE(n.has_value()) << n.error().display();
}
