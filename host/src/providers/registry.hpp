// The provider registry's table: account id -> live provider, with a count
// of removals. Both are guarded by the registry's reader-writer lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/runtime/sync.hpp"

namespace qv::providers {

class Provider;

struct ProviderTable : std::map<std::string, std::shared_ptr<Provider>> {
  // Counts every removal of an entry (also of one not built yet): a look-up
  // that read the account record before a removal must not store the
  // provider it built from that record after it.
  uint64_t removals = 0;
};

// The registry (the `providers` field of the application state).
using ProviderRegistry = RwCell<ProviderTable>;

}  // namespace qv::providers
