// The contacts grant of one account as the commands reach it: the settings
// (the Google client secret may sit in the credential store) and the token
// holder over the grant's entry. Credential-store calls answer over D-Bus,
// so the commands make theirs on the runtime's blocking pool, never on the
// main thread (the token holder reads and refreshes from its task). The
// blocking jobs capture by reference only: GCC 12 frees a lambda with
// owning captures twice when it is a temporary of a co_await expression.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/core/app_handle.hpp"
#include "base/util/expected.hpp"
#include "oauth/token_manager.hpp"
#include "state/accounts.hpp"

namespace qv::contacts {

// Whether the account's grant entry can be read (any failure: no).
Task<bool> grant_stored(AppHandle& app, const std::string& account_id);

// The grant's OAuth settings, or the refusal text.
Task<Expected<oauth::OAuthConfig, std::string>> grant_config(AppHandle& app, const AccountConfig& account);

// A token holder for one fetch under the grant.
std::shared_ptr<oauth::TokenManager> grant_tokens(AppHandle& app, const std::string& account_id,
                                                  oauth::OAuthConfig config);

}  // namespace qv::contacts
