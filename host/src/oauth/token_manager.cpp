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
  // A grant that changed while it was refreshed is loaded again; a second
  // change in a row is a store that keeps changing, and the call gives up.
  for (int load = 0; load < 3; ++load) {
    if (!cache_) {
      // (Named first: GCC 12 destroys temporaries made inside a co_await
      // expression twice.)
      auto read = [get = store_.get, user = credential_user_] { return get(user); };
      auto text = co_await store_call(runtime_, std::move(read));
      if (!text) co_return fail(std::move(text).error());
      auto set = parse_token_set(*text);
      if (!set) co_return fail(AppError::json(set.error()));
      cache_ = std::move(set).value();
      stored_text_ = std::move(text).value();
    }
    if (now_secs() < cache_->expires_at) co_return cache_->access_token;
    FormPairs params = {{"grant_type", "refresh_token"}, {"refresh_token", cache_->refresh_token}};
    auto fresh = co_await token_request(config_, std::move(params), cache_->refresh_token, request_limit_);
    if (!fresh) co_return fail(std::move(fresh).error());
    auto text = serialize_token_set(*fresh);
    if (!text) co_return fail(std::move(text).error());
    // The request may take long: the grant may have been deleted or
    // replaced meanwhile, and the refreshed set must not bring back what the
    // person removed nor write over a newer sign-in.
    enum class Stored { Yes, Failed, Changed };
    auto write = [get = store_.get, set = store_.set, user = credential_user_, before = stored_text_,
                  text = *text]() -> Stored {
      auto now = get(user);
      if (!now) return platform::is_missing_entry(now.error()) ? Stored::Changed : Stored::Failed;
      if (*now != before) return Stored::Changed;
      return set(user, text) ? Stored::Yes : Stored::Failed;
    };
    const Stored stored = co_await store_call(runtime_, std::move(write));
    if (stored == Stored::Changed) {
      log::line("token holder: the sign-in changed while it was refreshed; the refreshed one is dropped");
      cache_.reset();
      continue;
    }
    // The endpoint may have retired the old refresh token: a set that could
    // not be stored is still the one to use for this run (the next start
    // may have to sign in again).
    if (stored == Stored::Failed)
      log::line("token holder: the refreshed sign-in could not be stored; kept for this run");
    else
      stored_text_ = *text;
    cache_ = std::move(fresh).value();
    co_return cache_->access_token;
  }
  co_return fail_plain("The sign-in kept changing while it was refreshed; try again");
}

std::shared_ptr<TokenManager> new_token_manager(std::string credential_user, OAuthConfig config) {
  return std::make_shared<TokenManager>(std::move(credential_user), std::move(config));
}

}  // namespace qv::oauth
