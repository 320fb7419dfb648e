#include "oauth/loopback.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "base/runtime/deadline.hpp"
#include "net/http/client.hpp"
#include "oauth/pkce.hpp"
#include "oauth/redirect.hpp"
#include "oauth/token_endpoint.hpp"

namespace qv::oauth {
namespace {
using asio::ip::tcp;
using boost::system::error_code;

// The one error a sign-in ends with when the overall wait passes; wait_on_strand returns it in
// place of whatever the listener loop had reached.
AppError timed_out() { return AppError::auth("Timed out waiting for sign-in"); }

// Each await yields a tuple holding the error code (and the byte count for reads) instead of
// throwing, so the loop can decide per connection whether to go on or give up.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Answers connections until one carries the redirect. Each connection gets
// one read of at most 8192 bytes, bounded so a silent connection (a browser's
// speculative preconnect, or a local process) cannot hold the listener for
// the whole sign-in.
Task<Result<std::string>> serve_until_redirect(tcp::acceptor& listener, std::string expected_state, Timings timings) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    tcp::socket sock(ex);
    // A failed accept ends the whole wait with a network error rather than trying the next
    // connection.
    auto [aec] = co_await listener.async_accept(sock, kTuple);
    if (aec) co_return fail(AppError::network(IoError::from_error_code(aec)));

    std::array<char, 8192> buf{};
    // An empty result means listener_read passed before any byte came; that connection is dropped
    // and the loop accepts the next one.
    auto got = co_await with_deadline(sock.async_read_some(asio::buffer(buf), kTuple), timings.listener_read);
    error_code ignore;
    if (!got) {
      sock.close(ignore);
      continue;
    }
    auto [ec, n] = *got;
    // End of stream is not a failure: bytes read before the peer closed are still parsed, and zero
    // bytes give no parameters, so the connection is closed silently.
    if (ec && ec != asio::error::eof) co_return fail(AppError::network(IoError::from_error_code(ec)));

    auto params = redirect_parameters(std::string_view(buf.data(), n));
    if (!params) {
      sock.close(ignore);
      continue;
    }
    // A request that reaches this listener without query parameters, such as a request for
    // /favicon.ico, gets a 404 and does not end the sign-in.
    if (params->empty()) {
      co_await asio::async_write(sock, asio::buffer(not_found_answer()), kTuple);
      sock.close(ignore);
      continue;
    }
    // Any request with parameters ends the loop, including one whose state does not match, which
    // then fails and gets the failure page.
    auto decision = decide_redirect(*params, expected_state);
    std::string answer = page_answer(decision.success_page());
    co_await asio::async_write(sock, asio::buffer(answer), kTuple);
    // Shutting down both directions after the write tells the browser the answer is complete, in
    // line with the answer's Connection: close header.
    sock.shutdown(tcp::socket::shutdown_both, ignore);
    sock.close(ignore);
    co_return std::move(decision.outcome);
  }
}

// The whole wait runs on one strand, under the sign-in's overall limit; when
// the limit passes, the pending accept or read is cancelled.
Task<Result<std::string>> wait_on_strand(tcp::acceptor& listener, std::string expected_state, Timings timings) {
  auto r =
      co_await with_deadline(serve_until_redirect(listener, std::move(expected_state), timings), timings.sign_in_wait);
  if (!r) co_return fail(timed_out());
  co_return std::move(*r);
}

}  // namespace

// The returned opener launches the URI through GIO. The error's message is copied before
// g_error_free releases it, and a fixed text stands in when GIO gives no message.
Opener system_opener() {
  return [](const std::string& url) -> Expected<void, std::string> {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
      std::string msg = err && err->message ? err->message : "could not open the browser";
      if (err) g_error_free(err);
      return unexpected(msg);
    }
    return {};
  };
}

Expected<std::string, std::string> authorization_url(const OAuthConfig& config, const std::string& redirect_uri,
                                                     const std::string& state, const std::string& challenge) {
  // The parsed handle serves only to check that auth_url is a URL; it is cleaned up before rc is
  // tested, so neither path keeps it.
  CURLU* h = curl_url();
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, config.auth_url.c_str(), 0);
  curl_url_cleanup(h);
  if (rc != CURLUE_OK) return unexpected(std::string(curl_url_strerror(rc)));

  std::vector<std::pair<std::string, std::string>> pairs = {
      {"client_id", config.client_id},   {"response_type", "code"}, {"redirect_uri", redirect_uri},
      {"scope", config.scopes},          {"state", state},          {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  };
  for (auto& p : config.extra_params) pairs.push_back(p);
  if (config.login_hint) pairs.emplace_back("login_hint", *config.login_hint);

  std::string url = config.auth_url;
  std::string fragment;
  if (auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  // A URL without a query gets '?', and a query not already ending in '?' or '&' gets '&' before
  // the new pairs.
  auto q = url.find('?');
  if (q == std::string::npos)
    url += '?';
  else if (url.back() != '?' && url.back() != '&')
    url += '&';
  url += net::http::form_urlencode(pairs);
  return url + fragment;
}

Task<Result<std::string>> await_redirect(tcp::acceptor& listener, std::string expected_state, const Timings& timings) {
  auto strand = asio::make_strand(listener.get_executor());
  auto code = co_await asio::co_spawn(strand, wait_on_strand(listener, std::move(expected_state), timings),
                                      asio::use_awaitable);
  co_return code;
}

Task<Result<TokenSet>> run_loopback_sign_in(const Opener& opener, const OAuthConfig& config, const Timings& timings) {
  // The verifier and the state are drawn independently, each 32 random bytes as 43 URL-safe
  // characters.
  std::string verifier = random_token();
  std::string challenge = code_challenge(verifier);
  std::string state = random_token();

  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor listener(ex);
  error_code ec;
  // Port 0 lets the system choose a free port, which local_endpoint then reports.
  tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  listener.open(local.protocol(), ec);
  if (!ec) listener.bind(local, ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return fail(AppError::network(IoError::from_error_code(ec)));
  auto bound = listener.local_endpoint(ec);
  if (ec) co_return fail(AppError::network(IoError::from_error_code(ec)));
  std::string redirect_uri = "http://localhost:" + std::to_string(bound.port());

  auto url = authorization_url(config, redirect_uri, state, challenge);
  if (!url) co_return fail(AppError::plain(url.error()));
  // If the browser cannot be opened, the sign-in ends before any waiting starts.
  if (auto opened = opener(*url); !opened) co_return fail(AppError::plain(opened.error()));

  auto code = co_await await_redirect(listener, state, timings);
  // The listener is closed as soon as the wait ends, whatever its outcome, and before the code
  // exchange.
  listener.close(ec);
  if (!code) co_return fail(std::move(code).error());

  FormPairs params = {{"grant_type", "authorization_code"},
                      {"code", *code},
                      {"redirect_uri", redirect_uri},
                      {"code_verifier", verifier}};
  // No previous refresh token marks this as a code exchange, so an answer without a refresh token
  // fails.
  auto tokens = co_await token_request(config, std::move(params), std::nullopt, timings.request);
  co_return tokens;
}

}  // namespace qv::oauth
