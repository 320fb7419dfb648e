// Opening an account's connections ahead of its first operations, whatever
// its backend (start-up does this for the account shown first).
#pragma once

#include "base/runtime/runtime.hpp"

namespace qv::providers {

class OpenAhead {
 public:
  virtual ~OpenAhead() = default;
  // Opens the connections the first calls will use. A backend without
  // connections of its own has nothing to do; failures are left for the
  // calls to meet.
  virtual Task<void> open() = 0;
};

}  // namespace qv::providers
