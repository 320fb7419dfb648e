#include "watch/control.hpp"

#include "base/core/app_handle.hpp"
#include "watch/watchers.hpp"

namespace qv::watch {

// Without hooks the `Watchers` map records the account (a second start
// replaces the first entry), so start-up and account changes are visible
// before the watch loop exists.
void start_watcher(AppHandle& app, const std::string& account_id) {
  auto hooks = app.state<WatcherHooks>();
  if (hooks && hooks->start) {
    hooks->start(app, account_id);
    return;
  }
  if (auto w = app.state<Watchers>()) {
    std::lock_guard g(w->m);
    w->tasks[account_id] = Watchers::Entry{w->next_generation++};
    w->started.push_back(account_id);
  }
}

void stop_watcher(AppHandle& app, const std::string& account_id) {
  auto hooks = app.state<WatcherHooks>();
  if (hooks && hooks->stop) {
    hooks->stop(app, account_id);
    return;
  }
  if (auto w = app.state<Watchers>()) {
    std::lock_guard g(w->m);
    w->tasks.erase(account_id);
  }
}

}  // namespace qv::watch
