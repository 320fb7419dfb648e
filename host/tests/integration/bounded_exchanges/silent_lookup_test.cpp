// Exchanges with hosts whose names the resolver never answers (HTTP, a
// redirect's host, Graph, IMAP and SMTP) end at their limits, and neither they nor the lookups they
// leave behind hold the runtime up: an unrelated timer on the same two
// threads keeps its time. The lookup threads such a resolver strands are
// bounded in number.
#include <gtest/gtest.h>

#include <dirent.h>

#include "base/runtime/join.hpp"
#include "net/dns/host_lookup.hpp"
#include "net/http/client.hpp"
#include "net/smtp/client.hpp"
#include "providers/graph/request.hpp"
#include "providers/imap/connection.hpp"
#include "silent_resolver.hpp"
#include "support/fixed_tokens.hpp"
#include "support/http_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = 1s;
constexpr auto kTick = 100ms;

size_t threads_of_this_process() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// What a request answered, as text: its error's, or "ok".
Task<Result<std::string>> plain_get(std::shared_ptr<net::http::Client> client, std::string url) {
  net::http::Request r;
  r.url = std::move(url);
  r.timeout = kLimit;
  auto out = co_await client->send(std::move(r));
  co_return out ? std::string("ok") : out.error().text();
}

Task<Result<std::string>> graph_get(std::shared_ptr<providers::GraphProvider> p) {
  auto out = co_await providers::graph_get_json(*p, p->settings.base + "/me/mailFolders");
  co_return out ? std::string("ok") : out.error().display();
}

Task<Result<std::string>> imap_connect(std::shared_ptr<providers::ImapProvider> p) {
  auto out = co_await providers::imap_connect_with_timeout(*p, std::string("pw"));
  co_return out ? std::string("ok") : out.error().display();
}

Task<Result<std::string>> smtp_send(std::string host) {
  net::smtp::Settings settings;
  settings.timing.connect = kLimit;
  const std::string data = "Subject: x\r\n\r\nx\r\n";
  auto ex = co_await asio::this_coro::executor;
  net::smtp::Server server{host, 25, net::smtp::Security::None};
  net::smtp::Envelope envelope;
  envelope.from = "a@example.test";
  envelope.to.push_back("b@example.test");
  auto out = co_await net::smtp::send_mail(ex, server, std::nullopt, envelope, data, settings);
  co_return out ? std::string("ok") : out.error().display();
}

// A timer of `kTick` set again and again beside the requests, past the
// time their limits run out: how late it fired at worst.
Task<Result<std::string>> ticks(Clock::duration* late) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (auto end = Clock::now() + kLimit + 5 * kTick; Clock::now() < end;) {
    const auto start = Clock::now();
    t.expires_after(kTick);
    co_await t.async_wait(asio::use_awaitable);
    *late = std::max(*late, Clock::now() - start - kTick);
  }
  co_return std::string("ticks");
}

std::shared_ptr<providers::GraphProvider> graph_account(const std::string& host) {
  auto p = std::make_shared<providers::GraphProvider>();
  p->settings.base = "https://" + host + "/v1.0";
  p->settings.timing.request = kLimit;
  p->tokens = std::make_shared<FixedTokens>("token");
  return p;
}

TEST(SilentLookup, ANameTheResolverNeverAnswersHoldsNeitherTheExchangeNorTheRuntime) {
  if (!in_silent_resolver_child()) {
    const int status = run_in_silent_resolver_child(
        "SilentLookup.ANameTheResolverNeverAnswersHoldsNeitherTheExchangeNorTheRuntime", std::chrono::seconds(120));
    if (status == kNoNamespaces) GTEST_SKIP() << "private namespaces are not available here";
    EXPECT_EQ(status, 0) << "the run in private namespaces failed (its output is above)";
    return;
  }
  SilentResolver resolver;  // before any thread of this process starts
  Runtime rt{2};
  auto shared = net::http::Client::create(rt.executor());
  // A server on loopback that sends every request on to a silent name: the
  // redirect's host is one the client does not know before it asks.
  HttpServer mover;
  HttpReply moved;
  moved.status = 302;
  moved.headers = {{"Location", "http://moved.silent.test/"}};
  mover.route("GET", "/", moved);
  struct Case {
    const char* name;
    std::function<std::vector<Task<Result<std::string>>>()> requests;
    std::vector<std::string> answers;
  };
  const std::string plain = "error sending request for url (http://web.silent.test/)";
  const std::string graph = "HTTP error: error sending request for url (https://graph.silent.test/v1.0/me/mailFolders)";
  const std::string moved_text = "error sending request for url (http://moved.silent.test/)";
  const std::string imap = "Couldn't reach mail.silent.test: the server didn't respond";
  const std::string smtp = "timed out resolving the host";
  const Case cases[] = {
      {"two requests, a client each",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         for (int i = 0; i < 2; ++i)
           v.push_back(plain_get(net::http::Client::create(rt.executor()), "http://web.silent.test/"));
         return v;
       },
       {plain, plain}},
      {"two requests of one client, one after the other",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         v.push_back(plain_get(shared, "http://web.silent.test/"));
         return v;
       },
       {plain}},
      {"two redirects to a silent name, a client each",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         for (int i = 0; i < 2; ++i)
           v.push_back(plain_get(net::http::Client::create(rt.executor()), mover.base_url() + "/"));
         return v;
       },
       {moved_text, moved_text}},
      {"two Graph GETs, an account each",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         for (int i = 0; i < 2; ++i) v.push_back(graph_get(graph_account("graph.silent.test")));
         return v;
       },
       {graph, graph}},
      {"two IMAP connects, an account each",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         for (int i = 0; i < 2; ++i) {
           auto env = std::make_shared<providers::ImapEnvironment>();
           env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{});
           env->timing.connect_deadline = kLimit;
           const std::string id = "acct-" + std::to_string(i);
           v.push_back(imap_connect(
               providers::new_imap_provider(account(id, "mail.silent.test", 143, providers::Security::None), env)));
         }
         return v;
       },
       {imap, imap}},
      {"two SMTP sends",
       [&] {
         std::vector<Task<Result<std::string>>> v;
         for (int i = 0; i < 2; ++i) v.push_back(smtp_send("smtp.silent.test"));
         return v;
       },
       {smtp, smtp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The one-after-the-other row runs its request twice.
    for (int round = 0; round < (c.answers.size() == 1 ? 2 : 1); ++round) {
      const int asked_before = resolver.queries();
      Clock::duration late{};
      auto tasks = c.requests();
      tasks.push_back(ticks(&late));
      const auto start = Clock::now();
      auto answers = run_task(rt, providers::run_all(std::move(tasks)));
      const auto took = Clock::now() - start;
      ASSERT_EQ(answers.size(), c.answers.size() + 1);
      for (size_t i = 0; i < c.answers.size(); ++i)
        EXPECT_NE(answers[i].value().find(c.answers[i]), std::string::npos) << answers[i].value();
      EXPECT_LT(took, 3 * kLimit);
      EXPECT_LT(late, 5 * kTick) << "the runtime was held";
      EXPECT_GT(resolver.queries(), asked_before);
    }
  }

  // Many lookups at once under the same resolver: past the bound, a lookup
  // fails at once and says why, rather than stranding one more thread
  // beside those the rows above left behind.
  const size_t threads_before = threads_of_this_process();
  std::vector<Task<Result<std::string>>> lookups;
  for (int i = 0; i < 2 * net::dns::kMaxLookupThreads; ++i) {
    lookups.push_back([](std::string host) -> Task<Result<std::string>> {
      auto r = co_await net::dns::lookup_host(host, 443, 300ms);
      co_return r ? std::string("answered") : r.error().message();
    }("name" + std::to_string(i) + ".silent.test"));
  }
  const auto start = Clock::now();
  auto answers = run_task(rt, providers::run_all(std::move(lookups)));
  EXPECT_LT(Clock::now() - start, 3s);
  size_t refused = 0;
  for (auto& a : answers) refused += a.value() == "too many name lookups are waiting for an answer";
  EXPECT_GE(refused, 1u);
  EXPECT_LE(threads_of_this_process(), threads_before + net::dns::kMaxLookupThreads);
}

}  // namespace
}  // namespace qv::test
