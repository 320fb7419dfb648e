/*
 * Records and erases an account's entry in the application's Watchers state under its mutex; both
 * do nothing when that state is absent.
 */
#include "watch/watchers.hpp"

namespace qv::watch {

void start_watcher(const std::shared_ptr<AppHandle>& app, const std::string& account_id) {
  auto w = app->state<Watchers>();
  if (!w) return;
  std::lock_guard g(w->m);
  w->tasks[account_id] = Watchers::Entry{w->next_generation++};
  w->started.push_back(account_id);
}

void stop_watcher(const std::shared_ptr<AppHandle>& app, const std::string& account_id) {
  auto w = app->state<Watchers>();
  if (!w) return;
  std::lock_guard g(w->m);
  w->tasks.erase(account_id);
}

}  // namespace qv::watch
