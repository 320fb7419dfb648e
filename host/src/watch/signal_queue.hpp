// The change-signal queue between an account's watch task and its notifier:
// unbounded, multi-producer, single-consumer, signals without payload (only
// their number matters). Sending never waits. The queue closes when its
// last sender goes away.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "base/runtime/sync.hpp"

namespace qv::watch {

class SignalQueue {
 public:
  // Adds one signal; false when the queue is closed.
  bool send();
  // Closes the queue; signals already queued can still be taken.
  void close();
  // Waits for a signal and takes it: true, or false once the queue is
  // closed and empty. One receiver at a time.
  Task<bool> receive();
  // Takes every queued signal without waiting; answers how many.
  size_t take_all();
  size_t pending() const;
  bool closed() const;

 private:
  mutable std::mutex m_;
  size_t pending_ = 0;
  bool closed_ = false;
  std::optional<qv::detail::Waiter> waiter_;
};

// The sending end; the queue is closed when it is destroyed.
class SignalSender {
 public:
  explicit SignalSender(std::shared_ptr<SignalQueue> q) : q_(std::move(q)) {}
  SignalSender(SignalSender&& o) noexcept = default;
  SignalSender& operator=(SignalSender&&) = delete;
  SignalSender(const SignalSender&) = delete;
  // Closing takes the queue's mutex and wakes its waiter; only a broken
  // program fails there, and ending it is then the right outcome.
  ~SignalSender() {  // NOLINT(bugprone-exception-escape)
    if (q_) q_->close();
  }
  // The result is ignored by design: a closed queue means nobody listens.
  void send() const {
    if (q_) q_->send();
  }
  void reset() {
    if (q_) q_->close();
    q_.reset();
  }

 private:
  std::shared_ptr<SignalQueue> q_;
};

}  // namespace qv::watch
