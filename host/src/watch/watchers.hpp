// The new-mail watchers' shared state: the map from account id to the
// account's watch task. Start and stop are in watch/control.hpp. Until the
// watch loop lands, an entry only records that the account is watched.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::watch {

struct Watchers {
  struct Entry {
    unsigned generation = 0;  // a restart replaces the entry with a new one
  };
  std::mutex m;
  std::unordered_map<std::string, Entry> tasks;
  std::vector<std::string> started;  // start order, for diagnostics and tests
  unsigned next_generation = 1;
};

}  // namespace qv::watch
