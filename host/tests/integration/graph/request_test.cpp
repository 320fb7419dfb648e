/*
 * Tests the Graph request layer against the fake server. It covers id encoding, parsing
 * Retry-After and the backoff used without it, bearer tokens, retries on throttling and server
 * errors, the texts of failed statuses, transport, decode and silence failures, the per-account
 * limit on concurrent requests, and the next-link origin check. Most tests use the fixture's
 * provider for token-a and install a fault for a path with a repeat count. They then compare the
 * server log's size or timing with what the retry rules require. Several also check that all four
 * limiter permits are back after a failure.
 */
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/runtime/join.hpp"
#include "providers/graph/messages.hpp"
#include "providers/graph/request.hpp"
#include "providers/graph/retry_after.hpp"
#include "providers/provider.hpp"
#include "support/graph_fixture.hpp"
#include "support/provider_access.hpp"

namespace qv::test {
namespace {

using namespace providers;
using std::chrono::milliseconds;

// The slash, plus and equals are percent-encoded, a space becomes "+", unreserved characters stay,
// and UTF-8 bytes are encoded one by one.
TEST(GraphIds, EncodedAsOneFormSegment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AAMk/ab+c=", "AAMk%2Fab%2Bc%3D"}, {"a b", "a+b"},
      {"Az09*-._", "Az09*-._"},           {"\"annual report\"", "%22annual+report%22"},
      {"é?#&", "%C3%A9%3F%23%26"},
  };
  for (auto& c : cases) EXPECT_EQ(encode_graph_id(c.in), c.out) << c.in;
}

TEST(RetryAfter, ValidValuesAreClampedOthersFallBack) {
  struct Case {
    std::string value;
    std::optional<uint64_t> seconds;
  } cases[] = {
      {"0", 1},
      {"120", 60},
      {"+5", 5},
      {" \t7 ", 7},
      {"60", 60},
      {"-1", {}},
      {"1.5", {}},
      {"5s", {}},
      {"", {}},
      {"  ", {}},
      {"+", {}},
      {"++5", {}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", {}},
      {"18446744073709551615", 60},
      {"18446744073709551616", {}},
      {"5\xC3\xA9", {}},
      {"\x7F"
       "5",
       {}},
      {"5\r", {}},
  };
  // Valid values are trimmed of spaces and tabs and clamped to 1 to 60 seconds. A lone "+" sign is
  // allowed. Signs doubled or negative, fractions, suffixes, dates, empty text, control or
  // non-ASCII bytes, a trailing CR and values past uint64 give no value.
  for (auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.seconds) << c.value;
  // Without a valid value: 2^attempt seconds, at most 60.
  EXPECT_EQ(retry_delay_seconds(std::nullopt, 0), 1u);
  EXPECT_EQ(retry_delay_seconds(std::nullopt, 3), 8u);
  EXPECT_EQ(retry_delay_seconds(std::nullopt, 6), 60u);
  // An invalid header acts as none: attempt 2 gives 2^2 = 4.
  EXPECT_EQ(retry_delay_seconds(std::string_view("1.5"), 2), 4u);
  // A valid value is used directly, whatever the attempt.
  EXPECT_EQ(retry_delay_seconds(std::string_view("3"), 0), 3u);
}

TEST_F(GraphTest, SendsTheAccountsBearerToken) {
  server.add_folder({"f1", "Inbox", "", "inbox"});
  auto v = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders/inbox?$select=id"));
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ((*v)["id"], "f1");
  auto log = server.log();
  ASSERT_EQ(log.size(), 1u);
  // The fixture's token-a is sent, and the token is fetched once.
  EXPECT_EQ(log[0].request.header("Authorization"), "Bearer token-a");
  EXPECT_EQ(tokens["token-a"]->calls, 1);
}

TEST_F(GraphTest, FiveThrottledAnswersWaitOneTwoFourEightUnitsThenGiveUp) {
  server.fault("GET", "/me/mailFolders", GraphServer::error(429, "TooManyRequests", "slow down"), 5);
  auto v = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders?$top=250"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(),
            "Microsoft is limiting requests for this mailbox right now. Please try again in a minute.");
  auto log = server.log();
  ASSERT_EQ(log.size(), 5u);
  // The gaps between five attempts are at least 1, 2, 4 and 8 units. No sixth attempt follows.
  const int waits[] = {1, 2, 4, 8};
  for (int i = 0; i < 4; ++i) {
    auto gap = std::chrono::duration_cast<milliseconds>(log[i + 1].at - log[i].at);
    EXPECT_GE(gap, kUnit * waits[i]) << "wait " << i;
  }
  // Each attempt fetched the token under its own permit.
  EXPECT_EQ(tokens["token-a"]->calls, 5);
}

TEST_F(GraphTest, RetryAfterIsHonoured) {
  HttpReply busy = GraphServer::error(503, "ServiceUnavailable", "busy");
  // The spaces around 6 are trimmed.
  busy.headers.emplace_back("Retry-After", " 6 ");
  server.fault("GET", "/me/mailFolders", busy, 1);
  server.add_folder({"f1", "Inbox", "", ""});
  auto v = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders?$top=250"));
  ASSERT_TRUE(v) << v.error().display();
  auto log = server.log();
  ASSERT_EQ(log.size(), 2u);
  // The 6-unit wait replaces the 1-unit backoff of a first retry.
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(log[1].at - log[0].at), kUnit * 6);
}

TEST_F(GraphTest, ErrorTextsOfFailedStatuses) {
  HttpReply html;
  html.status = 502;
  html.headers = {{"Content-Type", "text/html"}};
  html.body = "<html>bad gateway</html>";
  HttpReply unknown = GraphServer::error(599, "x", "odd");
  // times is how long the fault repeats and also how many attempts are expected: five for the 503
  // and 504 cases, one for the others.
  struct Case {
    HttpReply reply;
    int times;
    std::string text;
  } cases[] = {
      {GraphServer::error(503, "ServiceUnavailable", "try later"), 5,
       "Microsoft Graph (503 Service Unavailable): try later"},
      {HttpReply::json(504, "{}"), 5, "Microsoft Graph (504 Gateway Timeout): request failed"},
      {GraphServer::error(400, "BadRequest", ""), 1, "Microsoft Graph (400 Bad Request): "},
      {html, 1, "Microsoft Graph (502 Bad Gateway): request failed"},
      {HttpReply::json(404, R"({"error":{"message":7}})"), 1, "Microsoft Graph (404 Not Found): request failed"},
      {unknown, 1, "Microsoft Graph (599 <unknown status code>): odd"},
  };
  // A missing, non-string or non-JSON error message falls back to "request failed". The unknown
  // status 599 still shows its message.
  for (auto& c : cases) {
    server.fault("GET", "/me/mailFolders", c.reply, c.times);
    size_t before = server.log().size();
    auto v = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders"));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind(), AppError::Kind::PlainMessage);
    EXPECT_EQ(v.error().display(), c.text);
    EXPECT_EQ(server.log().size() - before, static_cast<size_t>(c.times)) << c.text;
  }
}

TEST_F(GraphTest, TokenFailurePassesUnchangedAndSendsNothing) {
  // The token error passes through as an Auth error. Nothing is sent, and all four permits are
  // back.
  tokens["token-a"]->failure = AppError::auth("no stored credentials (No matching entry found in secure storage)");
  auto v = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(),
            "Authentication failed: no stored credentials (No matching entry found in secure storage)");
  EXPECT_TRUE(server.log().empty());
  EXPECT_EQ(provider->limiter.available(), 4u);
}

TEST_F(GraphTest, RequestThatCannotBeSentIsNotRetried) {
  // A URL that cannot be parsed fails before any token is fetched.
  auto v = run(graph_get_json(*provider, "http://[::1"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "request can't be retried");
  EXPECT_EQ(tokens["token-a"]->calls, 0);
}

TEST_F(GraphTest, TransportAndDecodeFailuresAreHttpErrors) {
  // A truncated JSON body is an HTTP decode error naming the URL.
  server.fault("GET", "/me/mailFolders", HttpReply::json(200, "{\"value\": [tru"));
  auto broken = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(),
            "HTTP error: error decoding response body for url (" + server.base_url() + "/me/mailFolders)");

  HttpReply dropped;
  // A dropped connection is an Http error, and permits are still returned.
  dropped.drop = true;
  server.fault("GET", "/me/mailFolders", dropped);
  auto gone = run(graph_get_json(*provider, server.base_url() + "/me/mailFolders"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), AppError::Kind::Http);
  EXPECT_EQ(gone.error().display(),
            "HTTP error: error sending request for url (" + server.base_url() + "/me/mailFolders)");
  EXPECT_EQ(provider->limiter.available(), 4u);
}

TEST_F(GraphTest, SilentServerRunsIntoTheSilenceLimit) {
  auto p = make_provider("token-a");
  // The silence limit is shortened to 200 ms so that the hanging reply trips it quickly.
  p->settings.timing.silence = milliseconds(200);
  HttpReply hang;
  hang.hang = true;
  server.fault("GET", "/me/mailFolders", hang);
  auto v = run(graph_get_json(*p, server.base_url() + "/me/mailFolders"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind(), AppError::Kind::Http);
  EXPECT_EQ(v.error().display(),
            "HTTP error: error sending request for url (" + server.base_url() + "/me/mailFolders)");
  EXPECT_EQ(p->limiter.available(), 4u);

  // A body that stops arriving half-way fails as well.
  HttpReply stalled = HttpReply::text(200, std::string(4000, 'x'));
  // The body stops after 1000 of its 4000 bytes.
  stalled.stall_at = 1000;
  server.fault("GET", "/$value", stalled);
  auto source = run(graph_raw_message(*p, "m1"));
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().display(),
            "HTTP error: request or response body error for url (" + server.base_url() + "/me/messages/m1/$value)");
}

// A large message source on a slow link: the transfer takes several times
// the silence limit, but bytes keep coming, so it arrives whole.
TEST_F(GraphTest, SlowButSteadyTransferIsNotCut) {
  auto p = make_provider("token-a");
  p->settings.timing.silence = milliseconds(2000);
  std::string source;
  // Builds a source of at least 50 × 512 = 25600 bytes, so it arrives in at least 50 chunks.
  for (int i = 0; source.size() < 50 * 512; ++i) source += "line " + std::to_string(i) + " of a large message\r\n";
  HttpReply slow = HttpReply::text(200, source);
  slow.headers = {{"Content-Type", "message/rfc822"}};
  slow.chunk = 512;
  slow.gap = milliseconds(100);  // about 5 s for the whole body, never 2 s silent
  server.fault("GET", "/$value", slow);
  auto got = run(graph_raw_message(*p, "m1"));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(*got, source);
}

// Takes the provider by shared_ptr so that it lives as long as the task.
Task<Result<json::Value>> get(std::shared_ptr<GraphProvider> p, std::string url) {
  co_return co_await graph_get_json(*p, std::move(url));
}

TEST_F(GraphTest, AtMostFourRequestsInFlightPerAccount) {
  server.accept_token("token-b");
  auto other = make_provider("token-b");
  server.add_folder({"f1", "Inbox", "", "inbox"});
  // The 80 ms delay keeps requests in flight long enough for the server to see them overlap.
  server.set_delay(milliseconds(80));
  auto outcomes = run([&]() -> Task<std::vector<Result<json::Value>>> {
    std::vector<Task<Result<json::Value>>> tasks;
    // Ten requests per account, interleaved. Each account's cap of four is reached independently.
    for (int i = 0; i < 10; ++i) {
      tasks.push_back(get(provider, server.base_url() + "/me/mailFolders/inbox"));
      tasks.push_back(get(other, server.base_url() + "/me/mailFolders/inbox"));
    }
    co_return co_await run_all(std::move(tasks));
  }());
  for (auto& o : outcomes) EXPECT_TRUE(o);
  EXPECT_EQ(server.max_in_flight("token-a"), 4u);
  EXPECT_EQ(server.max_in_flight("token-b"), 4u);
}

TEST_F(GraphTest, ThrottleWaitsHoldNoPermit) {
  // Four requests each throttled once with a long wait: while they wait, a
  // fifth request of the account goes straight through.
  server.add_folder({"f1", "Inbox", "", "inbox"});
  HttpReply busy = GraphServer::error(429, "TooManyRequests", "wait");
  busy.headers.emplace_back("Retry-After", "10");
  server.fault("GET", "/me/mailFolders/inbox", busy, 4);
  auto outcomes = run([&]() -> Task<std::vector<Result<json::Value>>> {
    std::vector<Task<Result<json::Value>>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(get(provider, server.base_url() + "/me/mailFolders/inbox"));
    // The fifth task waits two units and then asks for f1, while the first four sit in their
    // 10-second throttle wait.
    tasks.push_back([](std::shared_ptr<GraphProvider> p, std::string url) -> Task<Result<json::Value>> {
      asio::steady_timer t(co_await asio::this_coro::executor);
      t.expires_after(kUnit * 2);
      co_await t.async_wait(asio::use_awaitable);
      co_return co_await graph_get_json(*p, url);
    }(provider, server.base_url() + "/me/mailFolders/f1"));
    co_return co_await run_all(std::move(tasks));
  }());
  for (auto& o : outcomes) EXPECT_TRUE(o);
  auto lines = server.lines();
  // Four throttled answers, then the fifth request at index 4, then four retries: nine in all.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4], "GET /v1.0/me/mailFolders/f1");
}

TEST_F(GraphTest, NextLinksStayOnTheGraphOrigin) {
  // The same origin is accepted. Text that is not a URL passes here and fails when sent.
  EXPECT_TRUE(check_next_link(*provider, server.base_url() + "/me/mailFolders?$skip=10"));
  EXPECT_TRUE(check_next_link(*provider, "not a url"));  // refused later as "request can't be retried"
  for (std::string link :
       {std::string("https://127.0.0.1:1/v1.0/me"), std::string("http://127.0.0.2:1/v1.0"),
        std::string("http://evil.example/v1.0/me/mailFolders"),
        "http://127.0.0.1:" + std::to_string(std::stoi(server.base_url().substr(17)) + 1) + "/v1.0"}) {
    auto r = check_next_link(*provider, link);
    ASSERT_FALSE(r) << link;
    EXPECT_EQ(r.error().display(), kForeignNextLink);
  }
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST_F(GraphTest, RegistryBuildsGraphProvidersWithTheEnvironmentsSettings) {
  auto env = std::make_shared<providers::ImapEnvironment>();
  env->graph.base = server.base_url();
  env->graph.timing.retry_unit = std::chrono::milliseconds(5);
  providers::AccountSettings ms;
  ms.id = "ms-1";
  ms.kind = providers::AccountKind::Microsoft;
  // A Microsoft account in the registry yields a Graph provider that takes base and timing from
  // the environment.
  auto built = providers::build_provider(ms, env);
  auto* g = providers::ProviderAccess::graph(*built);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->settings.base, server.base_url());
  EXPECT_EQ(g->settings.timing.retry_unit, std::chrono::milliseconds(5));
  // Without credentials there is no token holder: requests fail before sending.
  auto v = run(providers::graph_get_json(*g, server.base_url() + "/me/mailFolders"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind(), AppError::Kind::Auth);
  EXPECT_TRUE(server.log().empty());
}

}  // namespace
}  // namespace qv::test
