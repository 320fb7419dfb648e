#include "watch/settings.hpp"
#include "base/core/log.hpp"

#include <cstdio>

namespace qv::watch {

void write_diagnostic_line(const std::string& line) { log::line(line); }

Task<Result<std::shared_ptr<providers::Provider>>> lookup_provider(const WatchSettings& settings, AppHandle& app,
                                                                   const std::string& account_id) {
  if (!settings.provider) co_return fail(AppError::account_not_found(account_id));
  co_return co_await settings.provider(app, account_id);
}

}  // namespace qv::watch
