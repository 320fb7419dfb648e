// The registry of new-mail watchers: at most one running watch task per
// account, started and stopped only through `start_watcher` and
// `stop_watcher` (watch/control.hpp).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "watch/settings.hpp"
#include "watch/task_handle.hpp"

namespace qv::watch {

struct Watchers {
  Watchers() : Watchers(WatchSettings{}) {}
  explicit Watchers(WatchSettings s) : settings(std::move(s)) {}

  // Given to every watch task and notifier at its start.
  const WatchSettings settings;

  // Puts `h` under the account id and answers the handle it displaced.
  TaskHandle replace(const std::string& account_id, TaskHandle h) {
    std::lock_guard g(m);
    auto& slot = tasks[account_id];
    return std::exchange(slot, std::move(h));
  }
  // Takes the account's handle out (an empty one when it had none).
  TaskHandle remove(const std::string& account_id) {
    std::lock_guard g(m);
    auto it = tasks.find(account_id);
    if (it == tasks.end()) return {};
    TaskHandle h = std::move(it->second);
    tasks.erase(it);
    return h;
  }

  // A plain lock, held only for one map operation, never across a spawn,
  // an abort or a wait.
  std::mutex m;
  std::unordered_map<std::string, TaskHandle> tasks;
};

}  // namespace qv::watch
