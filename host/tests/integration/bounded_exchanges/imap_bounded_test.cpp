// Every IMAP exchange ends in bounded time, and a request that may have
// been carried out is not sent again blindly. One table of misbehaving
// servers (a fake that trickles, drops the connection after reading a
// request, garbles or refuses its answer) against each kind of exchange:
// a command through the pool, a FETCH, an APPEND of a draft, a move that
// falls back to COPY, and the watcher's IDLE. Each row asserts the answer,
// that it came within a few of the short limits set here, and how many times
// the request reached the server. A server that answers every IDLE at once
// is met by the watcher's floor on its IDLE cycle.
#include <gtest/gtest.h>

#include <future>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "misbehaving_imap.hpp"
#include "net/smtp/client.hpp"
#include "providers/imap/connection.hpp"
#include "providers/imap/inbox_watch.hpp"
#include "providers/imap/message_changes.hpp"
#include "providers/imap/outgoing.hpp"
#include "providers/imap/pool.hpp"
#include "silent_resolver.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using namespace qv::providers;
using Fault = MisbehavingImap::Fault;
using Clock = std::chrono::steady_clock;

// The limits the rows run under, and the bound every answer must come in:
// a few connects and total command deadlines, far below the time a row
// takes when an exchange is unbounded (it is cut off there).
constexpr auto kReadTimeout = 300ms;
constexpr auto kBound = 6s;
constexpr auto kCutOff = 12s;
// A caller's deadline on one APPEND.
constexpr auto kAppendDeadline = 1s;

struct Outcome {
  bool answered = false;  // false: still running at the cut-off
  bool ok = false;
  std::string text;  // the result, or the error's display text
  Clock::duration took{};
};

class ImapBounded : public ::testing::Test {
 protected:
  Runtime rt{4};
  std::shared_ptr<MemoryCredentials> creds = std::make_shared<MemoryCredentials>();

  std::shared_ptr<ImapProvider> provider_for(const MisbehavingImap& server,
                                             std::chrono::milliseconds read_timeout = kReadTimeout) {
    auto env = std::make_shared<ImapEnvironment>();
    env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{});
    env->credentials = creds;
    env->timing.connect_deadline = 2s;
    env->timing.read_timeout = read_timeout;
    env->timing.noop_deadline = 1s;
    creds->passwords["acct-1"] = "pw";
    return new_imap_provider(account("acct-1", "127.0.0.1", server.port(), Security::None), env);
  }

  // Runs the exchange; one that has not ended by kCutOff is ended by
  // stopping the server under it.
  Outcome run(MisbehavingImap& server, Task<Result<std::string>> exchange) {
    const auto start = Clock::now();
    std::promise<Result<std::string>> p;
    auto f = p.get_future();
    asio::co_spawn(rt.executor(), std::move(exchange),
                   [&p](std::exception_ptr, Result<std::string> r) { p.set_value(std::move(r)); });
    Outcome o;
    o.answered = f.wait_for(kCutOff) == std::future_status::ready;
    o.took = Clock::now() - start;
    if (!o.answered) server.stop();
    Result<std::string> r = f.get();
    o.ok = r.has_value();
    o.text = o.ok ? *r : r.error().display();
    return o;
  }
};

TEST_F(ImapBounded, EveryExchangeEndsAndNothingUnknownIsRepeated) {
  enum class Exchange { MarkRead, Fetch, Noop, AppendWithin, SaveDraft, Move, Watch };
  struct Case {
    const char* name;
    Exchange exchange;
    std::vector<MisbehavingImap::Rule> rules;
    bool ok;
    const char* text;  // in the answer
    const char* counted;
    int reached;             // times `counted` reached the server
    size_t message_mib = 0;  // a message this large instead of a small one
    std::chrono::milliseconds read_timeout = kReadTimeout;
  };
  const Case cases[] = {
      // The read limit restarts with every byte: only a total deadline ends
      // it. A STORE of a flag is safe to run twice (the pool's one retry).
      {"an endless answer to a flag change",
       Exchange::MarkRead,
       {{"UID STORE", Fault::Trickle}},
       false,
       "The mail server stopped responding",
       "UID STORE",
       2},
      // Each large literal of an answer extends its deadline by its bytes:
      // a drip of small messages is not a message each time. Reads of bytes
      // that are always waiting count against the deadline too.
      {"a drip of 64 KiB messages",
       Exchange::Fetch,
       {{"UID FETCH", Fault::Drip}},
       false,
       "The mail server stopped responding",
       "UID FETCH",
       2},
      {"untagged lines without a pause",
       Exchange::Noop,
       {{"NOOP", Fault::Flood}},
       false,
       "The mail server stopped responding",
       "NOOP",
       2},
      // The upload counts against the exchange's deadline: a server that
      // reads slowly, though never so slowly that a write waits a whole
      // read timeout, cannot stretch it.
      {"a slow reader under an APPEND",
       Exchange::AppendWithin,
       {{"APPEND", Fault::SlowRead}},
       false,
       "The mail server stopped responding",
       "APPEND",
       0,
       12,
       5s},
      // The server may have stored the draft: it is looked for by its
      // Message-ID, found, and not appended again.
      {"an endless answer to APPEND", Exchange::SaveDraft, {{"APPEND", Fault::Trickle}}, true, "9", "APPEND", 1},
      {"an unreadable answer to APPEND", Exchange::SaveDraft, {{"APPEND", Fault::Garble}}, true, "9", "APPEND", 1},
      // When it cannot be looked for, the failure says so.
      {"an endless answer to APPEND, the search refused",
       Exchange::SaveDraft,
       {{"APPEND", Fault::Trickle}, {"UID SEARCH", Fault::Refuse}},
       false,
       "may have been saved",
       "APPEND",
       1},
      // The copy exists once the COPY is answered: a lost connection after
      // it is no plain failure, and nothing is copied again.
      {"connection lost after the fallback's COPY",
       Exchange::Move,
       {{"UID MOVE", Fault::Refuse}, {"UID STORE", Fault::Drop}},
       false,
       "may have been moved",
       "UID COPY",
       1},
      {"connection lost under the fallback's COPY",
       Exchange::Move,
       {{"UID MOVE", Fault::Refuse}, {"UID COPY", Fault::Drop}},
       false,
       "may have been moved",
       "UID COPY",
       1},
      // A refused or at once ended IDLE ends the watch cycle, so the
      // watcher's backoff applies instead of the next IDLE at once.
      {"IDLE refused after its continuation",
       Exchange::Watch,
       {{"IDLE", Fault::RefuseIdle}},
       false,
       "code: LIMIT, info: too many IDLE sessions",
       "IDLE",
       1},
      {"IDLE ended at once", Exchange::Watch, {{"IDLE", Fault::EndIdle}}, false, "ended IDLE at once", "IDLE", 1},
  };
  // Held here: the exchanges take them by reference.
  const std::string inbox = "INBOX", archive = "Archive", drafts = "Drafts", seen = "+FLAGS.SILENT (\\Seen)";
  const std::vector<std::string> ids{"1"};
  const std::optional<std::string> draft_id = "<draft-1@example.test>";
  const std::string draft = "From: a@example.test\r\nSubject: d\r\nMessage-ID: <draft-1@example.test>\r\n\r\nbody\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingImap server(c.rules);
    auto provider = provider_for(server, c.read_timeout);
    Outcome o = run(server, [&]() -> Task<Result<std::string>> {
      switch (c.exchange) {
        case Exchange::MarkRead: {
          auto r = co_await with_imap_session<void>(*provider, provider->primary, [&](ImapSession& s) {
            return imap_uid_store(s, inbox, ids, seen, std::nullopt);
          });
          if (!r) co_return fail(std::move(r).error());
          co_return std::string("stored");
        }
        case Exchange::Fetch: {
          auto r = co_await with_imap_session<size_t>(*provider, provider->primary,
                                                      [&](ImapSession& s) -> Task<Result<size_t>> {
                                                        auto f = co_await s.uid_fetch("1:*", "BODY.PEEK[]");
                                                        if (!f) co_return fail(f.error().to_app_error());
                                                        co_return f->size();
                                                      });
          if (!r) co_return fail(std::move(r).error());
          co_return std::to_string(*r);
        }
        case Exchange::Noop: {
          auto r =
              co_await with_imap_session<void>(*provider, provider->primary, [&](ImapSession& s) -> Task<Result<void>> {
                auto noop = s.command("NOOP").build();
                auto done = co_await s.run(std::move(*noop), [](net::imap::Untagged&&) {});
                if (!done) co_return fail(done.error().to_app_error());
                co_return Result<void>{};
              });
          if (!r) co_return fail(std::move(r).error());
          co_return std::string("answered");
        }
        case Exchange::AppendWithin: {
          auto session = co_await imap_connect_with_timeout(*provider, std::string("pw"));
          if (!session) co_return fail(std::move(session).error());
          auto& s = **session;
          auto cmd = s.command("APPEND")
                         .sp()
                         .mailbox(drafts)
                         .sp()
                         .literal(draft + std::string(c.message_mib << 20, 'x'))
                         .build();
          auto r = co_await s.run(std::move(*cmd), nullptr, kAppendDeadline);
          if (!r) co_return fail(r.error().to_app_error());
          co_return std::string("appended");
        }
        case Exchange::SaveDraft: {
          auto saved = co_await append_draft(*provider, drafts, draft, draft_id);
          if (!saved) co_return fail(std::move(saved).error());
          co_return std::move(saved->uid);
        }
        case Exchange::Move: {
          auto r = co_await with_imap_session<void>(*provider, provider->primary, [&](ImapSession& s) {
            return imap_move_messages(s, inbox, ids, archive, std::nullopt);
          });
          if (!r) co_return fail(std::move(r).error());
          co_return std::string("moved");
        }
        case Exchange::Watch: {
          InboxWatchContext ctx;
          ctx.account_id = "acct-1";
          ctx.idle_renewal = 60s;
          ctx.imap_poll = 60s;
          ctx.read_deadline = 1s;
          ctx.notify = [] {};
          ctx.aborted = [] { return false; };
          co_return fail(co_await make_imap_inbox_watch(provider)->watch(ctx));
        }
      }
      co_return fail_plain("no exchange");
    }());
    EXPECT_TRUE(o.answered) << "no answer; " << c.counted << " reached the server " << server.count(c.counted)
                            << " times";
    EXPECT_LT(o.took, kBound);
    EXPECT_EQ(o.ok, c.ok) << o.text;
    EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
    EXPECT_EQ(server.count(c.counted), c.reached);
  }
}

// The grant that a FETCH's messages add to its deadline stops growing at
// what the largest literal allowed would get: messages that come faster
// than the grant's pace end the exchange all the same.
TEST_F(ImapBounded, MessagesWithoutAPauseExtendAFetchOnlyUpToTheCap) {
  MisbehavingImap server({{"UID FETCH", Fault::Gush}});
  net::imap::SessionOptions options;
  options.read_timeout = 100ms;
  options.command_read_timeouts = 2;
  options.limits.max_literal = size_t{1} << 20;  // a grant of one read timeout at most
  Outcome o = run(server, [&]() -> Task<Result<std::string>> {
    asio::ip::tcp::socket socket(asio::make_strand(rt.executor()));
    co_await socket.async_connect({asio::ip::make_address_v4("127.0.0.1"), server.port()}, asio::use_awaitable);
    net::imap::Session s(std::make_unique<net::TcpStream>(std::move(socket)), options, nullptr);
    if (auto greeting = co_await s.read_greeting(); !greeting) co_return fail(greeting.error().to_app_error());
    auto fetch = s.command("UID FETCH").sp().raw("1:* BODY.PEEK[]").build();
    // The messages are dropped as they come: only the deadline is looked at.
    auto r = co_await s.run(std::move(*fetch), [](net::imap::Untagged&&) {});
    if (!r) co_return fail(r.error().to_app_error());
    co_return std::string("answered");
  }());
  EXPECT_TRUE(o.answered);
  EXPECT_LT(o.took, kBound);
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.text.find("The mail server stopped responding"), std::string::npos) << o.text;
}

// A server that answers every IDLE at once with news that changes nothing
// (the EXISTS it gave already, an untagged NO, RECENT) is not asked again at
// network speed: the IDLE cycle has a floor, and with it the change signals.
TEST_F(ImapBounded, AnIdleAnsweredAtOnceIsEnteredAgainNoFasterThanTheFloor) {
  constexpr auto kFloor = 250ms;
  constexpr auto kWindow = 1500ms;
  // About kWindow / kFloor cycles; a wide room over it, far below a spin.
  constexpr int kMost = 2 * (kWindow / kFloor) + 4;
  const std::pair<const char*, Fault> faults[] = {
      {"the EXISTS it gave already", Fault::IdleExists},
      {"an untagged NO", Fault::IdleNo},
      {"RECENT", Fault::IdleRecent},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    MisbehavingImap server({{"IDLE", fault}});
    auto provider = provider_for(server);
    std::atomic<int> signals{0};
    // The window runs from the first signal, so a slow connect and login
    // on a loaded machine take nothing from it.
    std::optional<Clock::time_point> first;
    Outcome o = run(server, [&]() -> Task<Result<std::string>> {
      InboxWatchContext ctx;
      ctx.account_id = "acct-1";
      ctx.idle_renewal = 60s;
      ctx.imap_poll = 60s;
      ctx.read_deadline = 1s;
      ctx.idle_floor = kFloor;
      ctx.notify = [&] {
        if (!first) first = Clock::now();
        ++signals;
      };
      ctx.aborted = [&] { return first && Clock::now() >= *first + kWindow; };
      co_return fail(co_await make_imap_inbox_watch(provider)->watch(ctx));
    }());
    EXPECT_TRUE(o.answered);
    EXPECT_GE(server.count("IDLE"), 2) << "the watch goes on";
    EXPECT_LE(server.count("IDLE"), kMost);
    EXPECT_LE(signals.load(), kMost);
  }
}

// A name lookup the resolver never answers ends at the connect deadline,
// for IMAP and SMTP alike: the lookup is abandoned, not waited for through
// the resolver's own retries (10 s with one name server). The server is
// asked, and nothing is connected to.
TEST(ImapBoundedLookup, ANameTheResolverNeverAnswersEndsAtTheConnectDeadline) {
  if (!in_silent_resolver_child()) {
    const int status = run_in_silent_resolver_child(
        "ImapBoundedLookup.ANameTheResolverNeverAnswersEndsAtTheConnectDeadline", std::chrono::seconds(60));
    if (status == kNoNamespaces) GTEST_SKIP() << "private namespaces are not available here";
    EXPECT_EQ(status, 0) << "the run in private namespaces failed (its output is above)";
    return;
  }
  SilentResolver resolver;  // before any thread of this process starts
  Runtime rt{2};
  constexpr auto kConnect = 1s;
  struct Case {
    const char* protocol;
    const char* text;
  };
  const Case cases[] = {{"IMAP", "Couldn't reach mail.silent.test: the server didn't respond"},
                        {"SMTP", "timed out resolving the host"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    const int asked_before = resolver.queries();
    const auto start = Clock::now();
    std::string text;
    if (std::string(c.protocol) == "IMAP") {
      auto env = std::make_shared<ImapEnvironment>();
      env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{});
      env->timing.connect_deadline = kConnect;
      auto provider = new_imap_provider(account("acct-1", "mail.silent.test", 143, Security::None), env);
      auto r = run_task(rt, imap_connect_with_timeout(*provider, std::string("pw")));
      ASSERT_FALSE(r);
      text = r.error().display();
    } else {
      net::smtp::Settings settings;
      settings.timing.connect = kConnect;
      const std::string data = "Subject: x\r\n\r\nx\r\n";
      auto r = run_task(rt, net::smtp::send_mail(rt.executor(), {"smtp.silent.test", 25, net::smtp::Security::None},
                                                 std::nullopt, {"a@example.test", {"b@example.test"}}, data, settings));
      ASSERT_FALSE(r);
      text = r.error().display();
    }
    const auto took = Clock::now() - start;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_LT(took, 3 * kConnect);
    EXPECT_GT(resolver.queries(), asked_before);
  }
}

}  // namespace
}  // namespace qv::test
