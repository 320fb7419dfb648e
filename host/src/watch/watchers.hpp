// The new-mail watchers: one background task per account. This is the
// start-up's view of them (the map and start/stop); the watch loop itself
// lands with the watcher area.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_handle.hpp"

namespace qv::watch {

// The map from account id to the account's watch task.
struct Watchers {
  struct Entry {
    unsigned generation = 0;  // a restart replaces the entry with a new one
  };
  std::mutex m;
  std::unordered_map<std::string, Entry> tasks;
  std::vector<std::string> started;  // start order, for diagnostics and tests
  unsigned next_generation = 1;
};

// (Re)starts the account's watch task; returns at once. A second start for
// the same id replaces (and so stops) the first.
void start_watcher(const std::shared_ptr<AppHandle>& app, const std::string& account_id);
// Stops the account's watch task, if any.
void stop_watcher(const std::shared_ptr<AppHandle>& app, const std::string& account_id);

}  // namespace qv::watch
