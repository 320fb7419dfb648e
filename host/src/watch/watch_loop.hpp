// The watch task of one account: learns of changes to the Inbox (Graph
// snapshots, IMAP IDLE or IMAP polling) and hands each to its notifier as a
// change signal; every failure ends the cycle with one diagnostic line and a
// backoff wait, after which the notifier gets a signal too.
#pragma once

#include <memory>
#include <string>

#include "base/core/error.hpp"
#include "providers/provider.hpp"
#include "watch/settings.hpp"
#include "watch/task_handle.hpp"

namespace qv {
class AppHandle;
}

namespace qv::watch {

// Spawns `watch_account` for the account on the application's runtime.
TaskHandle spawn_watch_account(AppHandle& app, const std::string& account_id, const WatchSettings& settings);

// One watch step of the account through the provider's Inbox watch;
// answers only its failure.
Task<AppError> watch_inbox(std::shared_ptr<providers::Provider> provider, const std::string& account_id,
                           const Notify& notify, const WatchSettings& settings, const AbortState& abort);

}  // namespace qv::watch
