// What every watch task and notifier of an application is given: the
// timing, where the "[watch] " diagnostic lines go (the standard error
// stream; tests read them) and how an account's provider is found.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "providers/provider.hpp"
#include "watch/timing.hpp"

namespace qv {
class AppHandle;
}

namespace qv::watch {

// One line on the standard error stream, written with one call so lines of
// concurrent tasks do not interleave.
void write_diagnostic_line(const std::string& line);

// The account's live provider; AccountNotFound once the account is gone.
// The application wires in its registry look-up (the accounts area's).
using ProviderLookup =
    std::function<Task<Result<std::shared_ptr<providers::Provider>>>(AppHandle&, const std::string& account_id)>;

struct WatchSettings {
  WatchTiming timing;
  std::function<void(const std::string&)> diagnostics = write_diagnostic_line;
  ProviderLookup provider;
};

// The look-up of `settings`; without one every account reads as gone.
Task<Result<std::shared_ptr<providers::Provider>>> lookup_provider(const WatchSettings& settings, AppHandle& app,
                                                                   const std::string& account_id);

// Called with each change the watch step detects.
using Notify = std::function<void()>;

}  // namespace qv::watch
