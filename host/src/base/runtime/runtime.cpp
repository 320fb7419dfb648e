/*
 * Builds the task runtime: worker threads all run one io_context that a work guard keeps open
 * while idle, and shutdown takes it down in a fixed order.
 */
#include "base/runtime/runtime.hpp"

#include <algorithm>

namespace qv {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : io_(), guard_(io_.get_executor()), blocking_(std::max(1u, blocking_threads)) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  // Dropping the guard lets run() return once idle, and stop() makes it return even with work
  // queued; the blocking pool is stopped and joined last.
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace qv
