// The session pool's rules, shown by the proxy's transcript: reuse within
// the window, NOOP after it, one reconnect after a connection failure, no
// retry after NO or BAD. The reuse window is driven by a stepped clock; the
// read and NOOP limits are shortened.
#include <gtest/gtest.h>

#include "oauth/builtin_clients.hpp"
#include "providers/imap/pool.hpp"
#include "providers/provider.hpp"
#include "support/imap_test_env.hpp"
#include "support/provider_access.hpp"
#include "support/proxy.hpp"
#include "support/test_app.hpp"

#include <future>

using namespace qv;
using namespace qv::providers;
using qv::test::DovecotServer;
using qv::test::FaultProxy;
using namespace std::chrono_literals;

namespace {

class Pool : public ::testing::Test {
 protected:
  // One Dovecot server is shared by every test; the per-test proxy in front of it is what gives
  // each test its own connection and line counts.
  DovecotServer& dc = DovecotServer::shared();
  Runtime rt{4};
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<ImapEnvironment> env = test::make_env(dc, creds);
  test::TestClock clock;
  // The proxy forwards to the server's IMAP port, and the provider connects to the proxy's port,
  // so every command passes its transcript and fault rules.
  FaultProxy proxy{dc.imap_port()};
  std::shared_ptr<ImapProvider> provider;

  void SetUp() override {
    creds->passwords["acct-1"] = DovecotServer::kPassword;
    // The lambda captures the clock's time handle and dereferences it on each call, so
    // clock.advance() after SetUp moves the pool's notion of now.
    env->now = [t = clock.t] { return *t; };
    // Shortened so the stall cases end quickly instead of waiting out normal limits.
    env->timing.read_timeout = test::kSwallowedAnswer;
    env->timing.noop_deadline = test::kSwallowedAnswer;
    // A plain connection to the proxy on localhost, so the transcript holds readable IMAP lines.
    provider = new_imap_provider(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None), env);
  }

  // Returns an AssertionResult so a failed Result prints its error's display text in the test
  // output.
  static ::testing::AssertionResult ok(const Result<uint32_t>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.error().display();
  }

  // One operation by the calling rule: SELECT the folder, answer EXISTS.
  Result<uint32_t> select(const std::string& folder, SlotCell* cell = nullptr) {
    // Without a cell the operation runs on the primary slot; passing a cell such as the background
    // slot picks a separate session.
    auto& slot = cell ? *cell : provider->primary;
    // with_imap_session applies the pool rules under test around the lambda; folder is captured by
    // value so the coroutine owns its copy.
    return test::run_task(
        rt, with_imap_session<uint32_t>(*provider, slot, [folder](ImapSession& s) -> Task<Result<uint32_t>> {
          auto r = co_await s.select(folder);
          // A NO or BAD from SELECT comes back here as a failed Result.
          if (!r) co_return fail(r.error().to_app_error());
          co_return r->exists;
        }));
  }
};

}  // namespace

TEST_F(Pool, ReuseWithinTheWindowAndNoopAfterIt) {
  ASSERT_TRUE(ok(select("INBOX")));
  // 19.9 s counts as 19 whole seconds, which is under the window, so the session is used without a
  // NOOP.
  clock.advance(19900ms);  // 19 whole seconds: reused as it is
  ASSERT_TRUE(ok(select("INBOX")));
  EXPECT_EQ(proxy.client_lines_with("NOOP"), 0u);
  // The second select refreshed the last-use mark at 19.9 s, so this gap is exactly 20 whole
  // seconds and triggers the check.
  clock.advance(20000ms);  // 20 whole seconds: checked first
  ASSERT_TRUE(ok(select("INBOX")));
  EXPECT_EQ(proxy.client_lines_with("NOOP"), 1u);
  // All three operations share one connection and one LOGIN: the NOOP passed and no reconnect
  // happened.
  EXPECT_EQ(proxy.connections_accepted(), 1);
  EXPECT_EQ(proxy.client_lines_with("LOGIN"), 1u);
}

TEST_F(Pool, ConcurrentOperationsTakeTurnsOnOneSession) {
  std::vector<std::future<Result<uint32_t>>> ops;
  // Four threads each block in run_task on the same primary slot at the same time.
  for (int i = 0; i < 4; ++i) ops.push_back(std::async(std::launch::async, [&] { return select("INBOX"); }));
  for (auto& f : ops) EXPECT_TRUE(ok(f.get()));
  EXPECT_EQ(proxy.connections_accepted(), 1);
  // Four SELECTs over one accepted connection show the operations waited their turn; the clock
  // never advanced, so no NOOP.
  EXPECT_EQ(proxy.client_lines_with("SELECT"), 4u);
  EXPECT_EQ(proxy.client_lines_with("NOOP"), 0u);
  // The background slot is a session of its own.
  ASSERT_TRUE(ok(select("INBOX", &provider->background)));
  EXPECT_EQ(proxy.connections_accepted(), 2);
}

TEST_F(Pool, ServerDroppedTheIdleSession) {
  ASSERT_TRUE(ok(select("INBOX")));
  // The proxy closes the live connection while the pool still holds it as idle.
  proxy.drop_all();
  // 30 s is past the window, so the stale session is checked before use and replaced with a fresh
  // connection and LOGIN rather than failing.
  clock.advance(30s);
  auto r = select("INBOX");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(proxy.connections_accepted(), 2);
  EXPECT_EQ(proxy.client_lines_with("LOGIN"), 2u);
}

TEST_F(Pool, LateNoopMeansReconnect) {
  // With reads allowed 10 s, only the shortened NOOP deadline can end the stalled NOOP.
  env->timing.read_timeout = 10s;  // the NOOP's own bound decides
  ASSERT_TRUE(ok(select("INBOX")));
  proxy.on_client_line("NOOP", FaultProxy::Action::Stall);
  clock.advance(25s);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(ok(select("INBOX")));
  // Finishing under 8 s shows the 10 s read timeout was not what ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
  EXPECT_EQ(proxy.client_lines_with("NOOP"), 1u);
  EXPECT_EQ(proxy.connections_accepted(), 2);
}

TEST_F(Pool, ConnectionFailureReconnectsOnceAndRetries) {
  struct Case {
    const char* name;
    FaultProxy::Action action;
  };
  // The connection closes in the middle of the command; the server goes
  // silent past the read timeout.
  for (const Case& c :
       {Case{"closed mid-command", FaultProxy::Action::Close}, Case{"stalled", FaultProxy::Action::Stall}}) {
    // Both cases share one fixture, so rules and counts from the first case are cleared before the
    // second.
    proxy.clear_rules();
    proxy.clear_transcript();
    ASSERT_TRUE(ok(select("INBOX"))) << c.name;
    int before = proxy.connections_accepted();
    // The trailing 1 limits the fault to the first matching SELECT, so the retry on the new
    // connection goes through.
    proxy.on_client_line("SELECT \"Sent\"", c.action, "", 1);
    auto r = select("Sent");
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    // Two SELECT "Sent" lines: the failed attempt and the single retry.
    EXPECT_EQ(proxy.client_lines_with("SELECT \"Sent\""), 2u) << c.name;
    EXPECT_EQ(proxy.connections_accepted(), before + 1) << c.name;
  }
}

TEST_F(Pool, SecondConnectionFailureIsReturnedAndMarksTheSlot) {
  ASSERT_TRUE(ok(select("INBOX")));
  // With the fault applied twice, both the first attempt and the one retry stall, so the error is
  // returned.
  proxy.on_client_line("SELECT \"Sent\"", FaultProxy::Action::Stall, "", 2);
  auto r = select("Sent");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "IMAP error: io: The mail server stopped responding");
  EXPECT_EQ(proxy.client_lines_with("SELECT \"Sent\""), 2u);
  // The failure leaves the slot flagged broken.
  EXPECT_TRUE(provider->primary.slot.broken->load());
  // The next operation reconnects before use, even within the window.
  int before = proxy.connections_accepted();
  ASSERT_TRUE(ok(select("INBOX")));
  // A broken slot is reconnected directly: one new connection and no NOOP, even though the clock
  // has not moved.
  EXPECT_EQ(proxy.connections_accepted(), before + 1);
  EXPECT_EQ(proxy.client_lines_with("NOOP"), 0u);
}

TEST_F(Pool, NoOrBadIsNeverRetried) {
  auto r = select("No Such Folder");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Imap);
  // rfind with position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(
      r.error().display().rfind("IMAP error: no response: code: none, info: Mailbox doesn't exist: No Such Folder", 0),
      0u)
      << r.error().display();
  proxy.on_client_line("SELECT \"Junk\"", FaultProxy::Action::Reply, "{tag} BAD Rejected by test", 1);
  auto b = select("Junk");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().display(), "IMAP error: bad response: code: none, info: Rejected by test");
  // Each failing command was sent exactly once, so neither NO nor BAD caused a retry.
  EXPECT_EQ(proxy.client_lines_with("SELECT \"No Such Folder\""), 1u);
  EXPECT_EQ(proxy.client_lines_with("SELECT \"Junk\""), 1u);
  // The session stayed usable.
  ASSERT_TRUE(ok(select("INBOX")));
  // One connection for the whole test: protocol errors did not discard the session.
  EXPECT_EQ(proxy.connections_accepted(), 1);
}

TEST_F(Pool, UnreachableServerLeavesTheSlotEmpty) {
  // A short connect deadline against a proxy that accepts but stays silent makes the failure fast.
  env->timing.connect_deadline = 300ms;
  proxy.set_on_accept(FaultProxy::OnAccept::Silent);
  auto r = select("INBOX");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "Couldn't reach 127.0.0.1: the server didn't respond");
  // After a failed connect no session is kept in the slot.
  EXPECT_EQ(provider->primary.slot.session, nullptr);
  // And the next operation tries again.
  proxy.set_on_accept(FaultProxy::OnAccept::Forward);
  // The normal deadline is restored before retrying, so the second attempt can finish connecting.
  env->timing.connect_deadline = 10s;
  EXPECT_TRUE(ok(select("INBOX")));
}

// ------------------------------------------------------------------ registry

namespace {

class Directory : public AccountDirectory {
 public:
  std::vector<AccountSettings> list;
  // Linear search returning the first entry whose id matches, or nullopt.
  Task<std::optional<AccountSettings>> find(const std::string& id) override {
    for (const auto& a : list)
      if (a.id == id) co_return a;
    co_return std::nullopt;
  }
};

}  // namespace

TEST(Registry, BuildsOnFirstUseSharesAndRebuildsAfterRemoval) {
  Runtime rt{2};
  auto creds = std::make_shared<test::MemoryCredentials>();
  auto env = std::make_shared<ImapEnvironment>();
  env->credentials = creds;
  ProviderRegistry map;
  Directory dir;
  // Its server is unreachable: building does no I/O, so this succeeds.
  dir.list.push_back(test::account("imap-1", "127.0.0.1", 1, Security::Tls));
  AccountSettings gmail = test::account("gmail-1", "imap.gmail.com", 993, Security::Tls, AccountKind::Gmail);
  dir.list.push_back(gmail);
  AccountSettings imap_oauth = test::account("imap-oauth", "h", 993, Security::Tls);
  imap_oauth.google_client_id = "cid";
  dir.list.push_back(imap_oauth);
  AccountSettings ms;
  ms.id = "ms-1";
  ms.kind = AccountKind::Microsoft;
  dir.list.push_back(ms);
  AccountSettings ms2 = ms;
  ms2.id = "ms-2";
  ms2.ms_client_id = "my-app";
  ms2.ms_tenant = "contoso";
  dir.list.push_back(ms2);

  // Every lookup goes through the same map, so providers built earlier are found again.
  auto get = [&](const std::string& id) { return test::run_task(rt, provider_for_account(map, dir, env, id)); };

  auto missing = get("nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Account not found: nope");
  // A failed lookup leaves nothing in the map.
  EXPECT_TRUE(map.value().empty());

  auto a = get("imap-1");
  auto b = get("imap-1");
  ASSERT_TRUE(a && b);
  ASSERT_NE(ProviderAccess::imap(**a), nullptr);
  // The second lookup returns the same provider object the first one built.
  EXPECT_EQ(a->get(), b->get());
  test::run_task(rt, forget_provider(map, "imap-1"));
  auto c = get("imap-1");
  // After forget_provider the next lookup builds a new provider with a new IMAP object.
  EXPECT_NE(c->get(), a->get());
  EXPECT_NE(ProviderAccess::imap(**c), ProviderAccess::imap(**a));

  // Only the plain IMAP account that sets google_client_id gets an OAuth helper; the Gmail
  // account's IMAP provider has none.
  EXPECT_EQ(ProviderAccess::imap(**get("gmail-1"))->oauth, nullptr);
  EXPECT_NE(ProviderAccess::imap(**get("imap-oauth"))->oauth, nullptr);

  auto g1 = ProviderAccess::graph(**get("ms-1"));
  ASSERT_NE(g1, nullptr);
  // With no tenant or client id set, ms-1 falls back to "common" and the built-in Microsoft client
  // id; its limiter starts with 4 free.
  EXPECT_EQ(g1->tenant, "common");
  EXPECT_EQ(g1->client_id, oauth::builtin_clients().microsoft_client_id);
  EXPECT_EQ(g1->limiter.available(), 4u);
  auto g2 = ProviderAccess::graph(**get("ms-2"));
  EXPECT_EQ(g2->tenant, "contoso");
  EXPECT_EQ(g2->client_id, "my-app");
  // Five accounts were built; imap-1 was rebuilt in place, so it still counts once.
  EXPECT_EQ(map.value().size(), 5u);
}
