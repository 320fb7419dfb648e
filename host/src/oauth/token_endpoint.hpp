// The token endpoint: the code exchange at the end of a sign-in and the
// refresh grant.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "oauth/config.hpp"
#include "oauth/token_set.hpp"

namespace qv::oauth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The text of a refused refresh: the grant is gone and only a new sign-in helps.
inline constexpr const char* kSignInExpired =
    "Your sign-in has expired or was revoked. Open Settings \u2192 Accounts, edit this account and choose Sign In "
    "Again.";

// Posts `parameters` (then client_id and, when the config has one,
// client_secret) to the config's token endpoint and reads the answer.
// `previous_refresh_token` is set for a refresh and absent for a code exchange.
Task<Result<TokenSet>> token_request(const OAuthConfig& config, FormPairs parameters,
                                     std::optional<std::string> previous_refresh_token,
                                     std::chrono::milliseconds time_limit = std::chrono::seconds(30));

}  // namespace qv::oauth
