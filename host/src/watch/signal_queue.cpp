/*
 * Counts payload-free signals under one mutex and parks at most one waiting receiver, which send
 * and close take out under the lock and wake after releasing it; receive loops, so a woken
 * receiver checks the count and the closed flag again.
 */
#include "watch/signal_queue.hpp"

namespace qv::watch {

bool SignalQueue::send() {
  std::optional<qv::detail::Waiter> w;
  {
    std::lock_guard g(m_);
    if (closed_) return false;
    ++pending_;
    w = std::exchange(waiter_, std::nullopt);
  }
  if (w) qv::detail::wake(std::move(*w));
  return true;
}

void SignalQueue::close() {
  std::optional<qv::detail::Waiter> w;
  {
    std::lock_guard g(m_);
    closed_ = true;
    w = std::exchange(waiter_, std::nullopt);
  }
  if (w) qv::detail::wake(std::move(*w));
}

Task<bool> SignalQueue::receive() {
  while (true) {
    {
      std::lock_guard g(m_);
      if (pending_ > 0) {
        --pending_;
        co_return true;
      }
      // Pending signals are handed out before the close is reported, so closing never drops queued
      // signals.
      if (closed_) co_return false;
    }
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          auto w = qv::detail::make_waiter(std::move(handler));
          std::unique_lock g(m_);
          // Checked again under the lock: a send or close landing between the first check and
          // parking would otherwise leave this waiter asleep.
          if (pending_ > 0 || closed_) {
            g.unlock();
            qv::detail::wake(std::move(w));
            return;
          }
          waiter_ = std::move(w);
        },
        asio::use_awaitable);
  }
}

size_t SignalQueue::take_all() {
  std::lock_guard g(m_);
  return std::exchange(pending_, 0);
}

size_t SignalQueue::pending() const {
  std::lock_guard g(m_);
  return pending_;
}

bool SignalQueue::closed() const {
  std::lock_guard g(m_);
  return closed_;
}

}  // namespace qv::watch
