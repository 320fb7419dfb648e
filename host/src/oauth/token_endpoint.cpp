/*
 * Exchanges a grant at the token endpoint. client_id and an optional client_secret are appended to
 * the given pairs, which are posted form-encoded under a time limit. A success body is read as a
 * token response and becomes a TokenSet; any other status body is read as a token error and
 * becomes an auth failure. A body that fits neither shape gives a decode error.
 */
#include "oauth/token_endpoint.hpp"

#include "net/http/client.hpp"

namespace qv::oauth {

Task<Result<TokenSet>> token_request(const OAuthConfig& config, FormPairs parameters,
                                     std::optional<std::string> previous_refresh_token,
                                     std::chrono::milliseconds time_limit) {
  namespace http = net::http;
  parameters.emplace_back("client_id", config.client_id);
  if (config.client_secret) parameters.emplace_back("client_secret", *config.client_secret);

  // No co_await inside an argument list: GCC 12 mishandles the default
  // argument's temporary there.
  asio::any_io_executor ex = co_await asio::this_coro::executor;
  http::ClientOptions options;
  auto client = http::Client::create(ex, options);
  http::Request req;
  req.method = "POST";
  req.url = config.token_url;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  req.body = http::form_urlencode(parameters);
  req.timeout = time_limit;
  auto sent = co_await client->send(std::move(req));
  if (!sent) co_return fail(sent.error().to_app_error());
  const http::Response& resp = *sent;
  const http::HttpError decode_error{http::HttpError::Kind::Decode, {}, 0};

  if (resp.success()) {
    auto tr = parse_token_response(resp.body);
    if (!tr) co_return fail(decode_error.to_app_error());
    std::string refresh;
    // An answer's own refresh token wins, then the one being refreshed; a code exchange that
    // returns none fails.
    if (tr->refresh_token)
      refresh = *tr->refresh_token;
    else if (previous_refresh_token)
      refresh = *previous_refresh_token;
    else
      co_return fail(AppError::auth("no refresh token returned"));
    uint64_t now = now_secs();
    TokenSet t;
    t.access_token = std::move(tr->access_token);
    t.refresh_token = std::move(refresh);
    // The expiry is moved 60 seconds early: expires_in 3600 at now 1000 gives 4540. Below 60 the
    // set counts as already expired, and adding before subtracting keeps the unsigned sum from
    // going below zero.
    t.expires_at = tr->expires_in < 60 ? now : now + tr->expires_in - 60;
    t.scope = std::move(tr->scope);
    co_return t;
  }

  auto te = parse_token_error(resp.body);
  if (!te) co_return fail(decode_error.to_app_error());
  // invalid_grant during a refresh becomes the fixed "sign in again" text; during a code exchange
  // the provider's own text is shown.
  if (previous_refresh_token && te->error == "invalid_grant") co_return fail(AppError::auth(kSignInExpired));
  co_return fail(AppError::auth(te->error_description ? *te->error_description : te->error));
}

}  // namespace qv::oauth
