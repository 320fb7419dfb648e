// Stand-ins for the outside parts of a sign-in: a local server that speaks
// the token endpoint, Microsoft Graph "/me" and Google userinfo, and a
// browser that follows the authorization URL back to the loopback listener.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oauth/config.hpp"
#include "oauth/loopback.hpp"
#include "oauth/redirect.hpp"
#include "support/http_server.hpp"

namespace qv::test {

// One local server for every provider endpoint. Paths:
//   Microsoft identity  /ms/{tenant}/oauth2/v2.0/{authorize,token}
//   Google              /google/auth, /google/token
//   userinfo            /userinfo
//   Graph               /graph/me
class FakeProviders {
 public:
  FakeProviders();
  HttpServer& server() { return server_; }
  oauth::Endpoints endpoints() const;

  // A token answer for every token path.
  void token_reply(HttpReply r);
  void token_json(int status, const std::string& body) { token_reply(HttpReply::json(status, body)); }
  void graph_me(int status, const std::string& body);
  void userinfo(int status, const std::string& body);

  // Requests that reached a token endpoint, in order.
  std::vector<HttpRequest> token_requests() const;

 private:
  HttpServer server_;
};

// One connection the browser stand-in opens to the listener.
struct BrowserStep {
  std::string raw;                    // bytes sent; empty: connect and close
  std::chrono::milliseconds hold{0};  // stay silent this long before sending
};

class BrowserStandIn {
 public:
  ~BrowserStandIn();

  // The default: a GET of the redirect with code "test-code" and the URL's state.
  using Script = std::function<std::vector<BrowserStep>(const oauth::QueryMap& authorization_params)>;
  void script(Script s) { script_ = std::move(s); }
  // The opener fails with this message instead.
  void fail_with(std::string message) { fail_message_ = std::move(message); }
  // The user never comes back: nothing is sent.
  void stay_away() { stay_away_ = true; }

  oauth::Opener opener();

  // A request line for the redirect with these query parameters.
  static std::string redirect_request(const std::vector<std::pair<std::string, std::string>>& query);

  std::vector<std::string> opened_urls();
  oauth::QueryMap last_authorization_params();
  // The answers the listener wrote, one per step, once the steps have run.
  std::vector<std::string> answers();
  void wait_done();

 private:
  std::mutex m_;
  Script script_;
  std::string fail_message_;
  bool stay_away_ = false;
  std::vector<std::string> opened_;
  oauth::QueryMap last_params_;
  std::vector<std::string> answers_;
  std::vector<std::thread> threads_;
};

}  // namespace qv::test
