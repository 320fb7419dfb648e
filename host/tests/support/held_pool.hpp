// Holds every thread of a runtime's blocking pool until let go: work handed
// to the pool meanwhile waits behind it, so a caller that answers before the
// pool is free has done its work elsewhere (on its own thread).
#pragma once

#include <future>

#include <boost/asio/post.hpp>

#include "base/runtime/runtime.hpp"

namespace qv::test {

class HeldBlockingPool {
 public:
  // More holders than the pool has threads: the rest wait in its queue,
  // ahead of anything posted later.
  explicit HeldBlockingPool(Runtime& rt, int holders = 32) : gate_(release_.get_future().share()) {
    for (int i = 0; i < holders; ++i) asio::post(rt.blocking_pool(), [g = gate_] { g.wait(); });
  }
  ~HeldBlockingPool() { let_go(); }
  void let_go() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_;
  bool released_ = false;
};

}  // namespace qv::test
