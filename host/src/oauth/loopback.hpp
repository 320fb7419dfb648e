// The interactive sign-in: PKCE values and state, a one-shot HTTP listener on
// the loopback address for the browser's redirect, the authorization URL
// opened through the opener, and the code exchange.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "oauth/config.hpp"
#include "oauth/token_set.hpp"

namespace qv::oauth {

// Opens a URL with the system's default handler (the browser). Answers the
// opener's message on failure. Tests use a stand-in that follows the URL.
using Opener = std::function<Expected<void, std::string>(const std::string& url)>;

// The desktop's default handler through GIO.
Opener system_opener();

// The authorization URL: `auth_url` with client_id, response_type,
// redirect_uri, scope, state, code_challenge, code_challenge_method, the
// provider's extra parameters and login_hint appended to its query.
// Fails with the URL parser's message.
Expected<std::string, std::string> authorization_url(const OAuthConfig& config, const std::string& redirect_uri,
                                                     const std::string& state, const std::string& challenge);

// Serves the bound listener until one redirect decides the outcome, a
// connection cannot be accepted or read, or `wait` has passed since the call
// (then "Timed out waiting for sign-in"). Each connection gets one read,
// bounded by `read_limit`; a connection that stays silent longer is dropped.
Task<Result<std::string>> await_redirect(asio::ip::tcp::acceptor& listener, std::string expected_state,
                                         const Timings& timings);

// Steps 1 to 8 of a sign-in; the caller stores the answered set.
Task<Result<TokenSet>> run_loopback_sign_in(const Opener& opener, const OAuthConfig& config,
                                            const Timings& timings = {});

}  // namespace qv::oauth
