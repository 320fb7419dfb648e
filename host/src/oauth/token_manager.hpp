// The token holder: keeps one OAuth credential's access token valid. The
// set is loaded from the credential store on first use, refreshed when it
// has expired and stored again, all under one async mutex so that callers
// behind a refresh find the fresh set.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/sync.hpp"
#include "oauth/config.hpp"
#include "oauth/token_set.hpp"

namespace qv::oauth {

// The credential-store calls the holder makes; tests substitute failing ones.
struct CredentialAccess {
  std::function<Result<std::string>(std::string_view entry)> get;
  std::function<Result<void>(std::string_view entry, std::string_view secret)> set;
  std::function<Result<void>(std::string_view entry)> del;
  static CredentialAccess system();
};

class TokenManager {
 public:
  // With a runtime, the store's calls (blocking D-Bus calls to the Secret
  // Service) run on its blocking pool; without one, on the caller's thread.
  TokenManager(std::string credential_user, OAuthConfig config, CredentialAccess store = CredentialAccess::system(),
               std::chrono::milliseconds request_limit = std::chrono::seconds(30), Runtime* runtime = nullptr);

  // An access token valid now. A refreshed set is stored only while the
  // entry still holds the grant that was refreshed: one deleted meanwhile
  // (the person disconnected it) stays deleted and the call fails as the
  // store answers; one replaced meanwhile (signed in again) is used instead.
  Task<Result<std::string>> get_access_token();

  const std::string& credential_user() const { return credential_user_; }
  const OAuthConfig& config() const { return config_; }

 private:
  std::string credential_user_;
  OAuthConfig config_;
  CredentialAccess store_;
  std::chrono::milliseconds request_limit_;
  Runtime* runtime_;
  AsyncMutex mutex_;
  std::optional<TokenSet> cache_;  // guarded by mutex_
  // The stored text `cache_` came from or was last written as: a refresh
  // stores its set only while the entry still holds it.
  std::string stored_text_;  // guarded by mutex_
};

std::shared_ptr<TokenManager> new_token_manager(std::string credential_user, OAuthConfig config);

}  // namespace qv::oauth
