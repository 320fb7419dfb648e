// What the watch task and its notifier reach of the application: the
// account's live provider, the page cache root and the recent-addresses
// store.
#pragma once

#include <memory>
#include <string>

#include "app/error.hpp"
#include "providers/provider.hpp"
#include "runtime/runtime.hpp"

namespace qv {
class AppHandle;
}

namespace qv::watch {

// The account's provider from the application's registry (built on first
// use); AccountNotFound when the account is no longer listed.
Task<Result<std::shared_ptr<providers::Provider>>> account_provider(AppHandle& app, const std::string& account_id);

}  // namespace qv::watch
