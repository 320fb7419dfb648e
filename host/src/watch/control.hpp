// Starting and stopping an account's new-mail watcher, as the account
// commands need it. The watcher itself lives in the watch area; until it is
// connected here, these calls reach whatever `WatcherHooks` the application
// registered, and do nothing when there is none.
#pragma once

#include <functional>
#include <string>

namespace qv {
class AppHandle;
}

namespace qv::watch {

struct WatcherHooks {
  std::function<void(AppHandle&, const std::string& account_id)> start;
  std::function<void(AppHandle&, const std::string& account_id)> stop;
};

// Spawns the account's watch task (replacing one that runs) and returns at once.
void start_watcher(AppHandle& app, const std::string& account_id);
// Aborts the account's watch task, if it has one.
void stop_watcher(AppHandle& app, const std::string& account_id);

}  // namespace qv::watch
