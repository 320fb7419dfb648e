/*
 * Fakes the OAuth providers and the browser for sign-in tests. FakeProviders puts canned JSON
 * replies on one HttpServer, with routes for Graph /me and userinfo and a fallback for every POST
 * ending in /token. The endpoints it reports all point at that server. BrowserStandIn's opener
 * records each URL and parses its query, then starts a thread that connects to the port in
 * redirect_uri, plays the script's steps and collects what the listener writes back. Those threads
 * are joined by wait_done(), which answers() and the destructor both call.
 */
#include "support/fake_oauth.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "net/http/client.hpp"

namespace qv::test {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Matches any POST path ending in /token, so the Microsoft and Google token paths share one reply.
bool is_token_request(const HttpRequest& r) {
  return r.method == "POST" && r.path.size() >= 6 && r.path.compare(r.path.size() - 6, 6, "/token") == 0;
}
}  // namespace

FakeProviders::FakeProviders() {
  token_json(
      200,
      R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600,"scope":"https://mail.google.com/ openid"})");
  graph_me(
      200,
      R"({"displayName":"Ada Lovelace","mail":"ada@example.com","userPrincipalName":"ada@example.onmicrosoft.com"})");
  userinfo(200, R"({"email":"ada@gmail.com","name":"Ada"})");
}

oauth::Endpoints FakeProviders::endpoints() const {
  std::string b = server_.base_url();
  oauth::Endpoints e;
  e.microsoft_identity = b + "/ms";
  e.google_auth = b + "/google/auth";
  e.google_token = b + "/google/token";
  e.google_userinfo = b + "/userinfo";
  e.graph = b + "/graph";
  return e;
}

void FakeProviders::token_reply(HttpReply r) {
  // The reply is copied into the lambda, and any other unrouted request gets 404.
  server_.fallback(
      [r](const HttpRequest& req) { return is_token_request(req) ? r : HttpReply::text(404, "not found"); });
}

void FakeProviders::graph_me(int status, const std::string& body) {
  server_.route("GET", "/graph/me", HttpReply::json(status, body));
}

void FakeProviders::userinfo(int status, const std::string& body) {
  server_.route("GET", "/userinfo", HttpReply::json(status, body));
}

std::vector<HttpRequest> FakeProviders::token_requests() const {
  std::vector<HttpRequest> out;
  for (auto& r : server_.requests())
    if (is_token_request(r)) out.push_back(r);
  return out;
}

BrowserStandIn::~BrowserStandIn() { wait_done(); }

void BrowserStandIn::wait_done() {
  std::vector<std::thread> ts;
  {
    std::lock_guard g(m_);
    // The threads are swapped out under the lock and joined outside it, because each thread takes
    // m_ to store its answer.
    ts.swap(threads_);
  }
  for (auto& t : ts) t.join();
}

std::string BrowserStandIn::redirect_request(const std::vector<std::pair<std::string, std::string>>& query) {
  return "GET /?" + net::http::form_urlencode(query) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

oauth::Opener BrowserStandIn::opener() {
  return [this](const std::string& url) -> Expected<void, std::string> {
    std::lock_guard g(m_);
    opened_.push_back(url);
    // The URL is recorded first; a failure message then returns the error without starting any
    // thread.
    if (!fail_message_.empty()) return unexpected(fail_message_);
    auto q = url.find('?');
    oauth::QueryMap params;
    for (auto& [k, v] : oauth::form_urldecode(q == std::string::npos ? "" : url.substr(q + 1))) params[k] = v;
    last_params_ = params;
    // stay_away_ keeps the parameters but connects to nothing.
    if (stay_away_) return {};
    std::vector<BrowserStep> steps;
    if (script_)
      steps = script_(params);
    else
      steps = {{redirect_request({{"code", "test-code"}, {"state", params["state"]}}), {}}};
    std::string redirect = params["redirect_uri"];
    uint16_t port = static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    // The browser runs beside the sign-in: the listener accepts only after
    // the opener has returned.
    threads_.emplace_back([this, steps, port] {
      for (const auto& step : steps) {
        std::string answer;
        // A failed connect or write leaves answer empty, but an entry is still pushed, so there is
        // one answer per step.
        try {
          asio::io_context io;
          tcp::socket s(io);
          s.connect({asio::ip::make_address_v4("127.0.0.1"), port});
          if (step.hold.count() > 0) std::this_thread::sleep_for(step.hold);
          if (!step.raw.empty()) {
            asio::write(s, asio::buffer(step.raw));
            boost::system::error_code ec;
            // Reads until the listener closes the connection; the error that marks that end of
            // stream is dropped.
            asio::read(s, asio::dynamic_buffer(answer), ec);
          }
        } catch (const std::exception&) {}
        std::lock_guard g(m_);
        answers_.push_back(answer);
      }
    });
    return {};
  };
}

std::vector<std::string> BrowserStandIn::opened_urls() {
  std::lock_guard g(m_);
  return opened_;
}

oauth::QueryMap BrowserStandIn::last_authorization_params() {
  std::lock_guard g(m_);
  return last_params_;
}

std::vector<std::string> BrowserStandIn::answers() {
  wait_done();
  std::lock_guard g(m_);
  return answers_;
}

}  // namespace qv::test
