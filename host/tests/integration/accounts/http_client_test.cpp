/*
 * Integration tests for the HTTP client. Most tests start a local HttpServer with canned routes,
 * build a Request, and send it through a new Client on a two-thread Runtime, blocking until the
 * coroutine finishes. They then check the response, the error kind and text, and what the server
 * recorded. A second fixture places a certificate-backed TLS front over the origin server and a
 * CONNECT proxy in front of that, announced through the https_proxy environment variable. The last
 * two tests call the pure helpers url_host_port and form_urlencode directly.
 */
#include "net/http/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "net/http/route.hpp"
#include "support/connect_proxy.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "support/tls_front.hpp"

namespace qv {
namespace {
using namespace std::chrono_literals;
using net::http::Client;
using net::http::ClientOptions;
using net::http::HttpError;
using net::http::Request;
using net::http::Response;
using test::HttpReply;
using test::HttpServer;

using Outcome = Expected<Response, HttpError>;

// Each test gets its own two-thread runtime and local server, so routes and recorded requests do
// not leak between tests.
struct HttpClientTest : ::testing::Test {
  Runtime rt{2};
  HttpServer server;

  // Every call builds a new Client with the given options, then blocks on run_task until the
  // coroutine yields the Expected result.
  Outcome send(Request r, ClientOptions o = {}) {
    auto client = Client::create(rt.executor(), o);
    // The client and request are passed as coroutine parameters rather than lambda captures:
    // parameters are moved into the coroutine frame, while captures of this temporary lambda would
    // dangle once the full expression ends.
    return test::run_task(rt, [](std::shared_ptr<Client> c, Request r) -> Task<Outcome> {
      auto out = co_await c->send(std::move(r));
      co_return out;
    }(client, std::move(r)));
  }
  // The path may carry a query, which the server records separately (see the "x=1" check below).
  Request get(std::string path) {
    Request r;
    r.url = server.base_url() + path;
    return r;
  }
};

TEST_F(HttpClientTest, ReadsStatusHeadersAndBodyAndCallsTheHeadHookOnce) {
  HttpReply reply = HttpReply::json(200, R"({"ok":true})");
  reply.headers.emplace_back("X-Thing", "a b");
  server.route("GET", "/me", reply);
  // Atomics, because the head hook may run on a runtime thread while the test thread reads the
  // values afterwards.
  std::atomic<int> heads{0}, seen{0};
  Request r = get("/me?x=1");
  r.headers = {{"Authorization", "Bearer t"}};
  r.on_head = [&](int status) {
    ++heads;
    seen = status;
  };
  auto out = send(std::move(r));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, R"({"ok":true})");
  // The lookup uses lowercase "x-thing" against the sent "X-Thing", so header lookup is expected
  // to ignore case; the space in the value survives.
  EXPECT_EQ(out->header("x-thing"), "a b");
  // The hook fires once per exchange, with the status, before the result is returned.
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(seen, 200);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query, "x=1");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer t");
}

TEST_F(HttpClientTest, PostsTheBodyAsGiven) {
  server.route("POST", "/token", HttpReply::json(200, "{}"));
  Request r = get("/token");
  r.method = "POST";
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // The encoding turns a space into '+' and encodes é as the UTF-8 bytes %C3%A9; '&' and '=' are
  // percent-escaped so they cannot split fields. form_map decodes it back.
  r.body = net::http::form_urlencode({{"a", "x y"}, {"b", "é&="}});
  auto out = send(std::move(r));
  ASSERT_TRUE(out);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "a=x+y&b=%C3%A9%26%3D");
  EXPECT_EQ(reqs[0].form_map().at("b"), "é&=");
}

// One table of error texts. A failed send gives its own text, and a successful send with a 4xx/5xx
// status goes through error_for_status; a plain success leaves got empty.
TEST_F(HttpClientTest, ErrorTexts) {
  server.route("GET", "/401", HttpReply::text(401, "no"));
  server.route("GET", "/503", HttpReply::text(503, "busy"));
  HttpReply loop;
  loop.status = 302;
  loop.headers = {{"Location", "/loop"}};
  server.route("GET", "/loop", loop);
  HttpReply to_ftp;
  to_ftp.status = 302;
  to_ftp.headers = {{"Location", "ftp://127.0.0.1/x"}};
  server.route("GET", "/ftp", to_ftp);
  HttpReply hang;
  hang.hang = true;
  server.route("GET", "/hang", hang);
  const std::string base = server.base_url();

  // A port on loopback that nothing listens on.
  uint16_t dead_port;
  {
    // Binding to port 0 makes the OS pick a free loopback port. The acceptor closes at the end of
    // this scope, so connections to that port are refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    dead_port = a.local_endpoint().port();
  }
  // The URL has no path, and the expected text shows the client reporting it with "/" appended.
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);

  struct Case {
    std::string url;
    std::chrono::milliseconds timeout;
    std::string text;
  };
  // Only the hanging route gets a timeout, 300ms, and its expiry reads as a sending error. A
  // redirect to itself and one to an ftp URL both fail while following, while an ftp URL given
  // directly fails as a builder error.
  const Case cases[] = {
      {base + "/401", 0ms, "HTTP status client error (401 Unauthorized) for url (" + base + "/401)"},
      {base + "/503", 0ms, "HTTP status server error (503 Service Unavailable) for url (" + base + "/503)"},
      {dead, 0ms, "error sending request for url (" + dead + "/)"},
      {base + "/loop", 0ms, "error following redirect for url (" + base + "/loop)"},
      {base + "/ftp", 0ms, "error following redirect for url (ftp://127.0.0.1/x)"},
      {base + "/hang", 300ms, "error sending request for url (" + base + "/hang)"},
      {"ftp://127.0.0.1/x", 0ms, "builder error for url (ftp://127.0.0.1/x)"},
  };
  for (const auto& c : cases) {
    Request r;
    r.url = c.url;
    r.timeout = c.timeout;
    auto out = send(std::move(r));
    std::string got;
    if (!out)
      got = out.error().text();
    else if (auto e = net::http::error_for_status(*out))
      got = e->text();
    EXPECT_EQ(got, c.text) << c.url;
  }
}

// The cap is inclusive: a 100000-byte body fails under max_body 1000 but passes under max_body
// 100000.
TEST_F(HttpClientTest, ABodyOverItsCapFails) {
  server.route("GET", "/big", HttpReply::text(200, std::string(100000, 'x')));
  Request r = get("/big");
  r.max_body = 1000;
  auto out = send(std::move(r));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "request or response body error for url (" + server.base_url() + "/big)");
  Request ok = get("/big");
  ok.max_body = 100000;
  EXPECT_TRUE(send(std::move(ok)));
}

// A body that ends before its declared end (its Content-Length, its last
// chunk) broke off: a failure, also for a request that reads only so far;
// reading that stops at its mark on purpose is a response.
TEST_F(HttpClientTest, ABodyThatBrokeOffFailsAlsoUnderAReadLimit) {
  // This JSON is 55 bytes, so /whole declares Content-Length 55 and /short declares 105 but sends
  // only 55.
  const std::string json = R"({"content":[{"type":"text","text":"A whole summary."}]})";
  // A raw reply is sent byte for byte, bypassing HttpReply's own framing, so a response can
  // declare more than it delivers.
  auto raw = [](std::string head, const std::string& body) {
    HttpReply r;
    r.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + head + "\r\n" + body;
    return r;
  };
  // The chunk size line is hexadecimal; for the 55-byte JSON it is "37". /chunked-cut sends that
  // one chunk and never the terminating zero-size chunk.
  auto hex = [](size_t n) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return std::string(buf);
  };
  const std::string length = "Content-Length: " + std::to_string(json.size()) + "\r\n";
  const std::string longer = "Content-Length: " + std::to_string(json.size() + 50) + "\r\n";
  server.route("GET", "/whole", raw(length, json));
  server.route("GET", "/short", raw(longer, json));
  server.route("GET", "/chunked-cut", raw("Transfer-Encoding: chunked\r\n", hex(json.size()) + "\r\n" + json + "\r\n"));
  server.route("GET", "/long", HttpReply::json(200, std::string(200000, ' ')));
  // This route declares 200000 bytes but sends 50000, so a 1000-byte read limit is met before the
  // break.
  server.route("GET", "/long-cut", raw("Content-Length: 200000\r\n", std::string(50000, ' ')));
  HttpReply stalls = HttpReply::json(200, json);
  // With stall_at set to 20 and the 2s timeout each row sets, this route is expected to end in a
  // body error.
  stalls.stall_at = 20;
  server.route("GET", "/stalls", stalls);
  struct Row {
    const char* name;
    const char* path;
    size_t read_until;
    std::string want;  // "response N" (body bytes) or "body error"
  } rows[] = {
      {"a whole body", "/whole", 0, "response " + std::to_string(json.size())},
      {"a whole body under a read limit", "/whole", 1 << 20, "response " + std::to_string(json.size())},
      {"short of its length", "/short", 0, "body error"},
      {"short of its length under a read limit", "/short", 1 << 20, "body error"},
      {"without its last chunk under a read limit", "/chunked-cut", 1 << 20, "body error"},
      {"a stalled body under a read limit", "/stalls", 1 << 20, "body error"},
      {"reading stopped at its mark", "/long", 1000, "at least 1000"},
      {"reading stopped at its mark before the body broke off", "/long-cut", 1000, "at least 1000"},
  };
  // A read_until of 0 sets no limit. For the "at least 1000" rows, a body of at least 1000 but
  // fewer than 200000 bytes counts as stopped at the mark. Any other size is reported as its
  // number, so a mismatch shows the size.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Request r = get(row.path);
    r.read_until = row.read_until;
    r.timeout = 2s;
    auto out = send(std::move(r));
    std::string got;
    // Only Body-kind errors collapse to "body error"; any other failure keeps its full text, so
    // the mismatch names the real cause.
    if (!out)
      got = out.error().kind == HttpError::Kind::Body ? "body error" : out.error().text();
    else if (row.want == "at least 1000")
      got = out->body.size() >= 1000 && out->body.size() < 200000 ? row.want : std::to_string(out->body.size());
    else
      got = "response " + std::to_string(out->body.size());
    EXPECT_EQ(got, row.want);
  }
}

// The || operator cancels the losing branch. If the timer fires after 200ms, index 1 wins and the
// hanging send must give way, within the 5s bound.
TEST_F(HttpClientTest, ACancelledWaitEndsTheTransfer) {
  HttpReply hang;
  hang.hang = true;
  server.route("GET", "/hang", hang);
  auto client = Client::create(rt.executor());
  auto t0 = std::chrono::steady_clock::now();
  bool timer_won = test::run_task(rt, [](std::shared_ptr<Client> c, std::string url) -> Task<bool> {
    using namespace boost::asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    Request r;
    r.url = url;
    auto which = co_await (c->send(std::move(r)) || t.async_wait(asio::use_awaitable));
    co_return which.index() == 1;
  }(client, server.base_url() + "/hang"));
  EXPECT_TRUE(timer_won);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The client goes on serving.
  server.route("GET", "/x", HttpReply::text(200, "x"));
  EXPECT_TRUE(send(get("/x")));
}

// With allow_http off, an http URL fails as a Builder error before any connection; the server
// records no request.
TEST_F(HttpClientTest, HttpsOnlyClientRefusesHttp) {
  server.route("GET", "/x", HttpReply::text(200, "x"));
  ClientOptions o;
  o.allow_http = false;
  auto out = send(get("/x"), o);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, HttpError::Kind::Builder);
  EXPECT_EQ(server.requests().size(), 0u);
}

// The hook sees only the final 200 and never the 301, and out->url reports where the redirect led.
TEST_F(HttpClientTest, FollowsARedirectAndReportsTheFinalUrl) {
  HttpReply moved;
  moved.status = 301;
  moved.headers = {{"Location", "/new"}};
  server.route("GET", "/old", moved);
  server.route("GET", "/new", HttpReply::text(200, "here"));
  std::vector<int> heads;
  Request r = get("/old");
  r.on_head = [&](int s) { heads.push_back(s); };
  auto out = send(std::move(r));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->body, "here");
  EXPECT_EQ(out->url, server.base_url() + "/new");
  EXPECT_EQ(heads, std::vector<int>{200});
}

// Forty requests, enough to overlap sends started from both runtime threads.
constexpr int kN = 40;

TEST_F(HttpClientTest, ManyConcurrentRequestsOnOneClient) {
  // The fallback echoes each request's path, so every body identifies which request it answers.
  server.fallback([](const test::HttpRequest& r) { return HttpReply::text(200, r.path); });
  auto client = Client::create(rt.executor());
  // The sends start from several runtime threads at once; the bookkeeping
  // of this test stays on one strand.
  auto strand = asio::make_strand(rt.executor());
  auto body = [](std::shared_ptr<Client> c, std::string base,
                 asio::strand<asio::any_io_executor> s) -> Task<std::vector<std::string>> {
    // Shared so every child coroutine co-owns the results and the countdown.
    auto out = std::make_shared<std::vector<std::string>>(kN);
    auto left = std::make_shared<int>(kN);
    // A timer set to the maximum time point never expires on its own; it only wakes when the last
    // child cancels it.
    asio::steady_timer done(s, std::chrono::steady_clock::time_point::max());
    for (int i = 0; i < kN; ++i) {
      asio::co_spawn(
          s.get_inner_executor(),
          [c, base, s, out, left, &done, i]() -> Task<void> {
            Request r;
            r.url = base + "/n" + std::to_string(i);
            auto res = co_await c->send(std::move(r));
            std::string text = res ? res->body : res.error().text();
            // Hopping onto the strand before writing out and decrementing left keeps these updates
            // serialised, even though the sends themselves ran on any thread.
            co_await asio::post(s, asio::use_awaitable);
            (*out)[i] = text;
            if (--*left == 0) done.cancel();
          },
          asio::detached);
    }
    boost::system::error_code ec;
    // Cancelling finishes the wait with operation_aborted; redirect_error keeps that from
    // throwing.
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return *out;
  };
  // The outer coroutine is spawned onto the same strand, so its timer wait shares the children's
  // serialisation.
  std::vector<std::string> bodies =
      test::run_task(rt, asio::co_spawn(strand, body(client, server.base_url(), strand), asio::use_awaitable));
  for (int i = 0; i < kN; ++i) EXPECT_EQ(bodies[i], "/n" + std::to_string(i));
}

// An https origin reached through a CONNECT proxy named by the
// environment, as a user behind a corporate proxy reaches Microsoft.
struct HttpClientProxy : ::testing::Test {
  // The script writes a CA, a chain and a key for kOrigin into the temp dir and must exit with 0.
  // The TLS front then serves the origin's port under that chain, and the proxy tunnels to the
  // front. The variable is overwritten (last argument 1).
  void SetUp() override {
    const std::string make = std::string(QV_FIXTURES_DIR) + "/logos/make_site_certs.sh " + dir.path().string() + " " +
                             kOrigin + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    front = std::make_unique<test::TlsFront>(origin.port(), dir.path() / "sites-chain.crt", dir.path() / "sites.key");
    proxy = std::make_unique<test::ConnectProxy>(front->port());
    ::setenv("https_proxy", proxy->url().c_str(), 1);
  }
  // Unset so later tests in the same process do not route through this proxy.
  void TearDown() override { ::unsetenv("https_proxy"); }

  // Points the client at the test CA, so the front's certificate for origin.test verifies.
  ClientOptions options() const {
    ClientOptions o;
    o.ca_file = (dir.path() / "ca.crt").string();
    return o;
  }
  Outcome send(Request r, ClientOptions o) {
    auto client = Client::create(rt.executor(), o);
    return test::run_task(rt, [](std::shared_ptr<Client> c, Request r) -> Task<Outcome> {
      auto out = co_await c->send(std::move(r));
      co_return out;
    }(client, std::move(r)));
  }

  static constexpr const char* kOrigin = "origin.test";
  Runtime rt{2};
  test::TempDir dir;
  HttpServer origin;
  std::unique_ptr<test::TlsFront> front;
  std::unique_ptr<test::ConnectProxy> proxy;
};

// The proxy's "200 Connection established" is no answer of the origin's:
// the head hook runs once, with the origin's status, and the response's
// fields are the origin's (Retry-After among them).
TEST_F(HttpClientProxy, OnlyTheOriginsHeadCounts) {
  // Retry-After on the 429 must come through the tunnel, and no proxy header (Proxy-Agent) may
  // leak into the response.
  HttpReply throttled = HttpReply::json(429, "{}");
  throttled.headers.emplace_back("Retry-After", "7");
  struct Case {
    const char* name;
    HttpReply reply;
    std::optional<std::string> retry_after;
  };
  const Case cases[] = {
      {"answered", HttpReply::json(200, "{}"), std::nullopt},
      {"throttled", throttled, "7"},
      {"not found", HttpReply::text(404, "no"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin.route("GET", "/r", c.reply);
    std::vector<int> heads;
    Request r;
    r.url = std::string("https://") + kOrigin + "/r";
    r.on_head = [&](int s) { heads.push_back(s); };
    auto out = send(std::move(r), options());
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->status, c.reply.status);
    EXPECT_EQ(heads, std::vector<int>{c.reply.status});
    EXPECT_EQ(out->header("Retry-After"), c.retry_after);
    EXPECT_EQ(out->header("Proxy-Agent"), std::nullopt);
    // The proxy is asked for the hostname and port 443, not a resolved address.
    EXPECT_EQ(proxy->targets().back(), std::string(kOrigin) + ":443");
  }
}

// A client that takes public addresses only judges the target's address,
// not the proxy's: the proxy on loopback carries it, and a target on a
// private address is refused before the proxy is asked for it.
TEST_F(HttpClientProxy, TheAddressCheckLooksAtTheTarget) {
  // connect_to sends origin.test:443 to the loopback front, whose address is private. Only listing
  // it in admitted_endpoints lets it pass the public-only check.
  origin.route("GET", "/logo", HttpReply::text(200, "logo"));
  const std::string target = "127.0.0.1:" + std::to_string(front->port());
  struct Case {
    const char* name;
    std::vector<std::string> admitted;
    bool reached;
  };
  const Case cases[] = {{"target admitted", {target}, true}, {"target private", {}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions o = options();
    o.public_addresses_only = true;
    o.admitted_endpoints = c.admitted;
    o.connect_to = {std::string(kOrigin) + ":443:" + target};
    // The proxy's target count is taken before each case, so the difference shows whether a
    // CONNECT was issued: once when admitted, none when refused.
    const size_t asked = proxy->targets().size();
    Request r;
    r.url = std::string("https://") + kOrigin + "/logo";
    auto out = send(std::move(r), o);
    EXPECT_EQ(bool(out), c.reached) << (out ? out->body : out.error().text());
    if (!out) {
      EXPECT_TRUE(out.error().connect);
    }
    EXPECT_EQ(proxy->targets().size() - asked, c.reached ? 1u : 0u);
  }
}

// A tunnel the proxy refuses, or breaks off before answering, reaches no
// server: the failure is a connection failure and nothing was sent, so a
// request that must not go twice is not called possibly done.
TEST_F(HttpClientProxy, ARefusedTunnelIsAConnectionFailureWithNothingSent) {
  // refuse makes the proxy answer CONNECT with the given raw reply. An empty string closes without
  // answering, and nullopt opens the tunnel.
  origin.route("POST", "/send", HttpReply::json(202, "{}"));
  struct Case {
    const char* name;
    std::optional<std::string> proxy_answer;  // none: the tunnel opens
  };
  const Case cases[] = {
      {"tunnel opened", std::nullopt},
      {"403 Forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
      {"407 Proxy Authentication Required",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"502 Bad Gateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
      {"closed without an answer", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy->refuse(c.proxy_answer);
    const size_t before = origin.count("/send");
    Request r;
    r.method = "POST";
    r.url = std::string("https://") + kOrigin + "/send";
    r.body = "{}";
    auto out = send(std::move(r), options());
    if (!c.proxy_answer) {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(out->status, 202);
      EXPECT_EQ(origin.count("/send"), before + 1);
    } else {
      ASSERT_FALSE(out);
      EXPECT_TRUE(out.error().connect) << out.error().text();
      // sent stays false on every refusal, matching the origin's unchanged count for /send.
      EXPECT_FALSE(out.error().sent) << out.error().text();
      EXPECT_EQ(origin.count("/send"), before);
    }
  }
  // Restores normal tunnelling after the table.
  proxy->refuse(std::nullopt);
}

// The name a URL's host is looked up and connected under: an
// internationalised name in its IDNA (punycode) form, as the resolver and
// curl's own entries know it, whether it was written in UTF-8 or so already.
TEST(UrlHostPort, InternationalisedNamesAreLookedUpInTheirIdnaForm) {
  // A host written in UTF-8 and the same host already in xn-- form give the same lookup name. A
  // bracketed IPv6 literal loses its brackets, and a missing port follows the scheme (443 or 80).
  struct Case {
    const char* url;
    std::string host;
    uint16_t port;
  } cases[] = {
      {"https://b\xC3\xBC"
       "cher.test/logo.svg",
       "xn--bcher-kva.test", 443},
      {"https://xn--bcher-kva.test/logo.svg", "xn--bcher-kva.test", 443},
      {"https://dav.b\xC3\xBC"
       "cher.test:8443/",
       "dav.xn--bcher-kva.test", 8443},
      {"http://\xE4\xBE\x8B\xE5\xAD\x90.test/", "xn--fsqu00a.test", 80},
      {"https://example.com/", "example.com", 443},
      {"https://[::1]:99/", "::1", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = net::http::url_host_port(c.url);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

// Spaces become '+', ':' and '/' are escaped, '*', '-', '.', '_' stay literal, and '~' is escaped
// as %7E.
TEST(FormUrlencode, MatchesTheFormRules) {
  EXPECT_EQ(net::http::form_urlencode({{"scope", "openid email"}, {"u", "http://localhost:1"}, {"k", "*-._~"}}),
            "scope=openid+email&u=http%3A%2F%2Flocalhost%3A1&k=*-._%7E");
}

}  // namespace
}  // namespace qv
