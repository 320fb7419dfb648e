#include "watch/timing.hpp"

#include <algorithm>

namespace qv::watch {

std::chrono::milliseconds next_backoff(std::chrono::milliseconds delay, std::chrono::steady_clock::duration elapsed,
                                       const WatchTiming& t) {
  // Exactly `long_cycle` still counts as short.
  if (elapsed > t.long_cycle) return t.backoff_initial;
  return std::min(delay * 2, t.backoff_max);
}

}  // namespace qv::watch
