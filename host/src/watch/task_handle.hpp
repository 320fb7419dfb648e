// Tasks that can be aborted from any thread. The task runs on a strand of
// its own; `abort` marks it aborted and, on that strand, emits a terminal
// cancellation into the operation it is suspended in (a socket read, a
// timer), so it stops there. Operations that do not take cancellation end
// normally; the task then sees `aborted()` and returns without doing
// anything more.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include "base/runtime/co_spawn.hpp"

#include "base/runtime/runtime.hpp"

namespace qv::watch {

// Shared between a task and its handle.
struct AbortState {
  explicit AbortState(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)) {}
  bool aborted() const { return aborted_flag.load(); }

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;  // touched only on the strand
  std::atomic<bool> aborted_flag{false};
  std::atomic<bool> finished{false};
};

// The handle of a spawned task: abort only; the result is never read.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<AbortState> s) : s_(std::move(s)) {}

  // Idempotent; returns at once. Aborting a finished task has no effect.
  void abort() {
    if (!s_ || s_->aborted_flag.exchange(true)) return;
    asio::post(s_->strand, [s = s_] {
      if (!s->finished.load()) s->signal.emit(asio::cancellation_type::terminal);
    });
  }
  bool aborted() const { return s_ && s_->aborted(); }
  bool finished() const { return s_ && s_->finished.load(); }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  std::shared_ptr<AbortState> s_;
};

// Spawns the task that `make(std::shared_ptr<AbortState>)` answers on a new
// strand of `ex`. An exception that escapes the task (an aborted operation
// that throws) ends it like a return: an aborted task has nothing left to do.
template <class Make>
TaskHandle spawn_abortable(asio::any_io_executor ex, Make make) {
  auto state = std::make_shared<AbortState>(std::move(ex));
  asio::co_spawn(
      state->strand, make(state),
      asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr) { state->finished.store(true); }));
  return TaskHandle(state);
}

}  // namespace qv::watch
