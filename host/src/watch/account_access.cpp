/*
 * Hands the account's provider lookup to the provider registry in the application state, with the
 * account list as the directory.
 */
#include "watch/account_access.hpp"

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/mail_states.hpp"

namespace qv::watch {

Task<Result<std::shared_ptr<providers::Provider>>> account_provider(AppHandle& app, const std::string& account_id) {
  auto state = app.state<AppState>();
  // Without that state, the account counts as not found.
  if (!state) co_return fail(AppError::account_not_found(account_id));
  AccountListDirectory directory(state);
  co_return co_await providers::provider_for_account(state->providers, directory, mail_environment(app), account_id);
}

}  // namespace qv::watch
