// Starting and stopping an account's new-mail watcher. Both return at once:
// they never wait for a task to finish, and may be called from the main
// thread or from any task.
#pragma once

#include <functional>
#include <string>

namespace qv {
class AppHandle;
}

namespace qv::watch {

// A seam for tests of the account commands and start-up: when registered,
// start and stop go here instead of spawning and aborting tasks.
struct WatcherHooks {
  std::function<void(AppHandle&, const std::string& account_id)> start;
  std::function<void(AppHandle&, const std::string& account_id)> stop;
};

// Spawns the account's watch task, then puts it in the registry; a task it
// displaced is aborted after the registry's lock is released.
void start_watcher(AppHandle& app, const std::string& account_id);
// Takes the account's task out of the registry and aborts it. An account
// without one is left alone.
void stop_watcher(AppHandle& app, const std::string& account_id);

}  // namespace qv::watch
