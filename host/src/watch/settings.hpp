// What every watch task and notifier of an application is given: the
// timing and how an account's provider is found. Their "[watch] " lines go
// through the host's log.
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

// The account's live provider; AccountNotFound once the account is gone.
// The application wires in its registry look-up (the accounts area's).
using ProviderLookup =
    std::function<Task<Result<std::shared_ptr<providers::Provider>>>(AppHandle&, const std::string& account_id)>;

struct WatchSettings {
  WatchTiming timing;
  ProviderLookup provider;
};

// The look-up of `settings`; without one every account reads as gone.
Task<Result<std::shared_ptr<providers::Provider>>> lookup_provider(const WatchSettings& settings, AppHandle& app,
                                                                   const std::string& account_id);

// Called with each change the watch step detects.
using Notify = std::function<void()>;

}  // namespace qv::watch
