// One request through send_ai_request against local servers: answers,
// scripted faults and redirects.
#include <gtest/gtest.h>

#include "ai/exchange.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"

namespace qv::ai {
namespace {

using qv::test::HttpReply;
using qv::test::HttpServer;
using qv::test::run_task;

// One request through send_ai_request against a local server.
struct Exchange {
  // A reference only: each test keeps its shared_ptr to the app alive for as long as the Exchange
  // is used.
  qv::test::TestApp& app;
  // Used both for the client and for send_ai_request. The slow case lowers it to 500 ms, below the
  // route's 3000 ms delay.
  std::chrono::milliseconds limit{std::chrono::seconds(10)};

  // The coroutine lambda captures nothing and takes its inputs as parameters, so they are moved
  // into the coroutine frame and stay alive after the temporary lambda object is gone.
  Result<json::Value> send(AiRequest req, std::string base) {
    return run_task(app.runtime(),
                    [](AiRequest req, std::string base, std::chrono::milliseconds limit) -> Task<Result<json::Value>> {
                      auto ex = co_await asio::this_coro::executor;
                      // The client is built on the executor the coroutine runs on, with the same
                      // time limit.
                      auto client = ai_http_client(ex, limit);
                      auto r =
                          co_await send_ai_request(client, std::move(req), std::move(base), limit, size_t(64) << 20);
                      co_return r;
                    }(std::move(req), std::move(base), limit));
  }
  // Builds a POST to base + path with the body "{}", the Anthropic headers for key and a JSON
  // content type. base is passed on too, and the redirect test checks that the key stays on that
  // origin.
  Result<json::Value> post(const std::string& base, const std::string& path, const std::string& key = "k") {
    AiRequest r;
    r.http.method = "POST";
    r.http.url = base + path;
    anthropic_headers(r, key);
    add_header(r, "Content-Type", "application/json");
    r.http.body = "{}";
    return send(std::move(r), base);
  }
};

// Same single-string form as the model list test: compact JSON on success, "!" plus the display
// text on failure.
std::string outcome(const Result<json::Value>& r) { return r ? json::to_compact(*r) : "!" + r.error().display(); }

// The expectations show three outcomes. A 200 whose body is empty, malformed, cut short or short
// of its Content-Length yields null rather than an error. An error status with a JSON message
// yields "message (status)". An error with a non-JSON or cut body yields a generic "The server
// answered ..." text.
TEST(AiSendRequest, AnswersAndScriptedFaults) {
  auto app = std::make_shared<qv::test::TestApp>();
  HttpServer server;
  HttpReply cut;
  // raw is sent byte for byte: the headers promise 400 bytes but only the opening of a JSON array
  // follows.
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"content\":[";
  // Copies cut and replaces only the raw text, giving the same short body on a 500 status.
  HttpReply cut_error = cut;
  cut_error.raw = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 400\r\n\r\n{\"error\":";
  // A whole JSON answer whose server declared 50 bytes more, then closed:
  // the answer broke off, however whole its JSON looks.
  const std::string summary = R"({"content":[{"type":"text","text":"A finished-looking summary."}]})";
  HttpReply short_of_length;
  // Declares summary.size() + 50 bytes. The summary is 68 characters, so the header says 118 while
  // only 68 arrive.
  short_of_length.raw =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(summary.size() + 50) +
      "\r\n\r\n" + summary;
  HttpReply slow = HttpReply::json(200, R"({"late":true})");
  slow.delay = std::chrono::milliseconds(3000);
  server.route("POST", "/ok", HttpReply::json(200, R"({"a":1})"));
  server.route("POST", "/empty", HttpReply::json(200, ""));
  server.route("POST", "/broken", HttpReply::json(200, R"({"a":)"));
  server.route("POST", "/401", HttpReply::json(401, R"({"error":{"message":"invalid x-api-key"}})"));
  // The error here is a bare string rather than an object with a message, and it still becomes
  // "rate limited (429)".
  server.route("POST", "/429", HttpReply::json(429, R"({"error":"rate limited"})"));
  server.route("POST", "/500", HttpReply::text(500, "<html>oops</html>"));
  server.route("POST", "/cut", cut);
  server.route("POST", "/cut500", cut_error);
  server.route("POST", "/short", short_of_length);
  server.route("POST", "/slow", slow);
  // drop makes the server give no answer at all, which surfaces as an "error sending request"
  // message naming the full URL.
  HttpReply dropped;
  dropped.drop = true;
  server.route("POST", "/drop", dropped);
  Exchange ex{*app};
  const std::string base = server.base_url();
  struct Case {
    const char* path;
    std::string want;
  } cases[] = {
      {"/ok", R"({"a":1})"},
      {"/empty", "null"},
      {"/broken", "null"},
      {"/401", "!invalid x-api-key (401)"},
      {"/429", "!rate limited (429)"},
      {"/500", "!The server answered 500 Internal Server Error"},
      {"/cut", "null"},
      {"/short", "null"},
      {"/cut500", "!The server answered 500 Internal Server Error"},
      {"/drop", "!HTTP error: error sending request for url (" + base + "/drop)"},
  };
  for (auto& c : cases) EXPECT_EQ(outcome(ex.post(base, c.path)), c.want) << c.path;
  // 500 ms is below the 3000 ms delay of /slow, so the wait ends in the same "Couldn't reach" text
  // that a refused connection gives.
  ex.limit = std::chrono::milliseconds(500);
  EXPECT_EQ(outcome(ex.post(base, "/slow")), "!Couldn't reach " + base);
}

TEST(AiSendRequest, UnreachableAndUnbuildable) {
  auto app = std::make_shared<qv::test::TestApp>();
  Exchange ex{*app};
  uint16_t closed_port;
  {
    HttpServer gone;
    closed_port = gone.port();
  }
  std::string base = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
  EXPECT_EQ(outcome(ex.post(base, "/messages")), "!Couldn't reach " + base);
  // An ftp scheme is refused while the request is built, before any connection is tried.
  EXPECT_EQ(outcome(ex.post("ftp://127.0.0.1/v1", "/messages")),
            "!HTTP error: builder error for url (ftp://127.0.0.1/v1/messages)");

  HttpServer server;
  server.route("POST", "/m", HttpReply::json(200, "{}"));
  // A CR LF in the key would start a new header line; the request builder refuses it, and the
  // check at the end shows nothing reached the server.
  EXPECT_EQ(outcome(ex.post(server.base_url(), "/m", "bad\r\nX-Injected: 1")), "!HTTP error: builder error");
  // A line break in the address goes nowhere either.
  auto r = ex.post(server.base_url() + "/m\r\nX-Injected: 1", "");
  // ASSERT stops the test here if the call unexpectedly succeeded, before r.error() is read.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Http);
  EXPECT_EQ(server.requests().size(), 0u);
}

// A key goes only to the origin it was given for.
TEST(AiSendRequest, RedirectsKeepTheKeyOnTheOriginOnly) {
  auto app = std::make_shared<qv::test::TestApp>();
  Exchange ex{*app};
  HttpServer other;
  other.route("POST", "/moved", HttpReply::json(200, R"({"where":"other"})"));
  other.route("GET", "/seen", HttpReply::json(200, R"({"where":"other-get"})"));
  HttpServer server;
  // A reply with only a status and a Location header and no body.
  auto redirect = [](int status, std::string to) {
    HttpReply r;
    r.status = status;
    r.headers = {{"Location", std::move(to)}};
    return r;
  };
  // A relative Location resolves against the same server. 307 keeps the method and the body.
  server.route("POST", "/same", redirect(307, "/here"));
  server.route("POST", "/here", HttpReply::json(200, R"({"where":"same"})"));
  server.route("POST", "/away", redirect(308, other.base_url() + "/moved"));
  // 303 to another origin: the follow-up arrives there as a GET without content-type.
  server.route("POST", "/see-other", redirect(303, other.base_url() + "/seen"));
  server.route("POST", "/file", redirect(307, "file:///etc/passwd"));
  // Redirects to itself indefinitely.
  server.route("POST", "/loop", redirect(307, "/loop"));

  EXPECT_EQ(outcome(ex.post(server.base_url(), "/same", "secret")), R"({"where":"same"})");
  // The same origin keeps both the key and the body across the redirect.
  EXPECT_EQ(server.requests().back().header("x-api-key"), "secret");
  EXPECT_EQ(server.requests().back().body, "{}");

  EXPECT_EQ(outcome(ex.post(server.base_url(), "/away", "secret")), R"({"where":"other"})");
  auto moved = other.requests().back();
  EXPECT_EQ(moved.method, "POST");
  EXPECT_EQ(moved.body, "{}");
  // On the other origin, no header is one that is_key_header treats as a key. The version header,
  // which is not a key, still arrives.
  for (auto& [k, v] : moved.headers) EXPECT_FALSE(is_key_header(k)) << k;
  EXPECT_EQ(moved.header("anthropic-version"), "2023-06-01");

  EXPECT_EQ(outcome(ex.post(server.base_url(), "/see-other", "secret")), R"({"where":"other-get"})");
  EXPECT_EQ(other.requests().back().method, "GET");
  EXPECT_EQ(other.requests().back().header("content-type"), "");

  EXPECT_EQ(outcome(ex.post(server.base_url(), "/file")),
            "!HTTP error: error following redirect for url (" + server.base_url() + "/file)");
  EXPECT_EQ(outcome(ex.post(server.base_url(), "/loop")),
            "!HTTP error: error following redirect for url (" + server.base_url() + "/loop)");
  // The first request plus ten followed redirects reached /loop before the client gave up with an
  // error.
  EXPECT_EQ(server.count("/loop"), 11u);
}

}  // namespace
}  // namespace qv::ai
