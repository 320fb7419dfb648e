// Exchanges with hosts whose names the resolver never answers (HTTP, a
// redirect's host, Graph, IMAP and SMTP) end at their limits, and neither they nor the lookups they
// leave behind hold the runtime up: an unrelated timer on the same two
// threads keeps its time. The lookup threads such a resolver strands are
// bounded in number, and those strangers' mail strands never take the
// person's own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>

#include "base/runtime/join.hpp"
#include "logos/logos.hpp"
#include "misbehaving_imap.hpp"
#include "net/dns/host_lookup.hpp"
#include "net/http/client.hpp"
#include "net/smtp/client.hpp"
#include "providers/graph/request.hpp"
#include "providers/imap/connection.hpp"
#include "silent_resolver.hpp"
#include "support/fixed_tokens.hpp"
#include "support/http_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/smtp_server.hpp"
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

Task<Result<std::string>> smtp_send(std::string host, uint16_t port = 25) {
  net::smtp::Settings settings;
  settings.timing.connect = kLimit;
  const std::string data = "Subject: x\r\n\r\nx\r\n";
  auto ex = co_await asio::this_coro::executor;
  net::smtp::Server server{host, port, net::smtp::Security::None};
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

std::shared_ptr<providers::ImapProvider> imap_account(const std::string& id, const std::string& host, uint16_t port,
                                                      Clock::duration limit) {
  auto env = std::make_shared<providers::ImapEnvironment>();
  env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{});
  env->timing.connect_deadline = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  return providers::new_imap_provider(account(id, host, port, providers::Security::None), env);
}

std::shared_ptr<providers::GraphProvider> graph_account(const std::string& host, const std::string& scheme = "https") {
  auto p = std::make_shared<providers::GraphProvider>();
  p->settings.base = scheme + "://" + host + "/v1.0";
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
         for (int i = 0; i < 2; ++i)
           v.push_back(imap_connect(imap_account("acct-" + std::to_string(i), "mail.silent.test", 143, kLimit)));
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

// An SMTP server for one message, as a plain server answers.
std::vector<ScriptedSmtpServer::Step> one_message() {
  using S = ScriptedSmtpServer;
  return {S::send("220 fake ESMTP\r\n"), S::expect("EHLO"),    S::send("250 fake\r\n"),   S::expect("MAIL FROM"),
          S::send("250 ok\r\n"),         S::expect("RCPT TO"), S::send("250 ok\r\n"),     S::expect("DATA"),
          S::send("354 go\r\n"),         S::read_data(),       S::send("250 queued\r\n"), S::expect("QUIT")};
}

// The logo of a sender domain; counts down `searching` when it has its answer.
Task<Result<std::string>> logo_of(std::shared_ptr<logos::Logos> logos, std::string domain,
                                  std::atomic<int>* searching) {
  auto out = co_await logos::sender_logo_task(std::move(logos), std::move(domain));
  --*searching;
  co_return out ? std::string("answered") : out.error().display();
}

// The person's IMAP connect, SMTP send and Graph GET, again and again while
// `searching` is above zero: each round's failures, a line each.
Task<Result<std::string>> the_persons_own(const std::atomic<int>* searching, uint16_t imap_port, uint16_t graph_port) {
  constexpr auto kOwnLimit = 10s;  // "localhost" is in the hosts file: no DNS is asked
  std::string failures;
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (int round = 0; *searching > 0 || round < 2; ++round) {
    t.expires_after(300ms);
    co_await t.async_wait(asio::use_awaitable);
    auto imap = co_await imap_connect(imap_account("own-imap", "localhost", imap_port, kOwnLimit));
    ScriptedSmtpServer smtp(one_message());
    auto sent = co_await smtp_send("localhost", smtp.port());
    auto graph = graph_account("localhost:" + std::to_string(graph_port), "http");
    graph->settings.timing.request = kOwnLimit;
    auto folders = co_await graph_get(graph);
    for (const auto& [what, answer] : {std::pair{"IMAP", &imap}, {"SMTP", &sent}, {"Graph", &folders}})
      if (answer->value() != "ok") failures += std::string(what) + ": " + answer->value() + "\n";
  }
  co_return failures;
}

TEST(SilentLookup, StrangersLogoDomainsLeaveThePersonsOwnConnectionsTheirLookups) {
  if (!in_silent_resolver_child()) {
    const int status = run_in_silent_resolver_child(
        "SilentLookup.StrangersLogoDomainsLeaveThePersonsOwnConnectionsTheirLookups", std::chrono::seconds(180));
    if (status == kNoNamespaces) GTEST_SKIP() << "private namespaces are not available here";
    EXPECT_EQ(status, 0) << "the run in private namespaces failed (its output is above)";
    return;
  }
  SilentResolver resolver;  // before any thread of this process starts
  Runtime rt{2};
  TempDir cache;
  logos::LogosNetwork network;  // the system's resolver, which never answers
  network.request_limit = 500ms;
  network.dns_timeout = 100ms;
  network.dns_tries = 1;
  auto logos = logos::new_logos(cache.path(), rt.executor(), network).value();
  MisbehavingImap imap({});
  HttpServer graph;
  graph.route("GET", "/v1.0/me/mailFolders", HttpReply::json(200, R"({"value":[]})"));

  // More sender domains than there are lookup threads, all asked at once,
  // as the rows of a list of strangers' mail ask for their logos.
  constexpr int kDomains = net::dns::kMaxLookupThreads + 4;
  std::atomic<int> searching{kDomains};
  std::vector<Task<Result<std::string>>> tasks;
  for (int i = 0; i < kDomains; ++i)
    tasks.push_back(logo_of(logos, "sender" + std::to_string(i) + ".test", &searching));
  tasks.push_back(the_persons_own(&searching, imap.port(), graph.port()));
  auto answers = run_task(rt, providers::run_all(std::move(tasks)));
  ASSERT_EQ(answers.size(), size_t(kDomains) + 1);
  for (int i = 0; i < kDomains; ++i) EXPECT_EQ(answers[i].value(), "answered");
  EXPECT_EQ(answers.back().value(), "") << "the person's own exchanges failed";
  EXPECT_GT(resolver.queries(), 0);

  // With the threads of their share held by names that never answer,
  // strangers' lookups past it wait in line until their limit rather than
  // fail for want of a thread, and the share's threads stay its number.
  const size_t threads_before = threads_of_this_process();
  std::vector<Task<Result<std::string>>> lookups;
  for (int i = 0; i < 2 * net::dns::kMaxLookupThreads; ++i) {
    lookups.push_back([](std::string host) -> Task<Result<std::string>> {
      auto r = co_await net::dns::lookup_host(host, 443, 300ms, net::dns::LookupShare::Strangers);
      co_return r ? std::string("answered") : r.error().message();
    }("queued" + std::to_string(i) + ".silent.test"));
  }
  for (auto& a : run_task(rt, providers::run_all(std::move(lookups))))
    EXPECT_NE(a.value(), "too many name lookups are waiting for an answer");
  EXPECT_LE(threads_of_this_process(), threads_before + net::dns::kMaxStrangerLookupThreads);
}

}  // namespace
}  // namespace qv::test
