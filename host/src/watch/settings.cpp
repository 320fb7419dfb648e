/*
 * Resolves an account's provider through the look-up the settings carry, failing with
 * AccountNotFound when none is wired in.
 */
#include "watch/settings.hpp"

namespace qv::watch {

Task<Result<std::shared_ptr<providers::Provider>>> lookup_provider(const WatchSettings& settings, AppHandle& app,
                                                                   const std::string& account_id) {
  if (!settings.provider) co_return fail(AppError::account_not_found(account_id));
  co_return co_await settings.provider(app, account_id);
}

}  // namespace qv::watch
