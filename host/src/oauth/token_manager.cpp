#include "oauth/token_manager.hpp"

#include "base/core/log.hpp"
#include "oauth/token_endpoint.hpp"
#include "platform/credential_store.hpp"

namespace qv::oauth {

CredentialAccess CredentialAccess::system() {
  return {[](std::string_view e) { return platform::keyring_get(e); },
          [](std::string_view e, std::string_view s) { return platform::keyring_set(e, s); },
          [](std::string_view e) { return platform::delete_credential(e); }};
}

TokenManager::TokenManager(std::string credential_user, OAuthConfig config, CredentialAccess store,
                           std::chrono::milliseconds request_limit, Runtime* runtime)
    : credential_user_(std::move(credential_user)),
      config_(std::move(config)),
      store_(std::move(store)),
      request_limit_(request_limit),
      runtime_(runtime) {}

namespace {
// A store call off the runtime's task threads: a locked or slow keyring
// keeps only a blocking-pool thread waiting (and this holder's callers,
// which wait on its mutex without taking a thread).
template <class F>
Task<std::invoke_result_t<F&>> store_call(Runtime* runtime, F f) {
  if (!runtime) co_return f();
  co_return co_await runtime->run_blocking(std::move(f));
}
}  // namespace

Task<Result<std::string>> TokenManager::get_access_token() {
  auto guard = co_await mutex_.lock();
  if (!cache_) {
    // (Named first: GCC 12 destroys temporaries made inside a co_await
    // expression twice.)
    auto read = [get = store_.get, user = credential_user_] { return get(user); };
    auto text = co_await store_call(runtime_, std::move(read));
    if (!text) co_return fail(std::move(text).error());
    auto set = parse_token_set(*text);
    if (!set) co_return fail(AppError::json(set.error()));
    cache_ = std::move(set).value();
  }
  if (now_secs() >= cache_->expires_at) {
    FormPairs params = {{"grant_type", "refresh_token"}, {"refresh_token", cache_->refresh_token}};
    auto fresh = co_await token_request(config_, std::move(params), cache_->refresh_token, request_limit_);
    if (!fresh) co_return fail(std::move(fresh).error());
    auto text = serialize_token_set(*fresh);
    if (!text) co_return fail(std::move(text).error());
    auto write = [set = store_.set, user = credential_user_, text = *text] { return set(user, text); };
    auto stored = co_await store_call(runtime_, std::move(write));
    // The endpoint may have retired the old refresh token: a set that could
    // not be stored is still the one to use for this run (the next start
    // may have to sign in again).
    if (!stored) log::line("token holder: the refreshed sign-in could not be stored; kept for this run");
    cache_ = std::move(fresh).value();
  }
  co_return cache_->access_token;
}

std::shared_ptr<TokenManager> new_token_manager(std::string credential_user, OAuthConfig config) {
  return std::make_shared<TokenManager>(std::move(credential_user), std::move(config));
}

}  // namespace qv::oauth
