/*
 * Implements the task locks. Each lock first tries a fast path under its std::mutex; otherwise it
 * suspends through wait_for_grant, whose enqueue callback checks the state again under the lock
 * before queueing the waiter. A release hands the permit or lock straight to the head of the
 * queue, rather than freeing it, when anyone waits. detail::wake then posts the resume onto that
 * waiter's executor, outside the lock. A resumed task therefore already owns what it asked for and
 * only builds its guard.
 */
#include "base/runtime/sync.hpp"

namespace qv {

namespace {
template <class Enqueue>
auto wait_for_grant(Enqueue enqueue) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [enqueue = std::move(enqueue)](auto handler) mutable { enqueue(detail::make_waiter(std::move(handler))); },
      asio::use_awaitable);
}
}  // namespace

// ---- Semaphore ----

bool Semaphore::try_acquire_raw() {
  std::lock_guard g(m_);
  // The empty-queue test keeps arrival order: a free permit is never taken ahead of a queued
  // waiter.
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    return true;
  }
  return false;
}

Task<Semaphore::Permit> Semaphore::acquire() {
  if (try_acquire_raw()) co_return Permit(this);
  co_await wait_for_grant([this](detail::Waiter w) {
    std::unique_lock g(m_);
    // Checked again under the lock: a release between the fast path and this point would otherwise
    // leave this task queued while a permit sits free.
    if (available_ > 0 && waiters_.empty()) {
      --available_;
      g.unlock();
      detail::wake(std::move(w));
      return;
    }
    waiters_.push_back(std::move(w));
  });
  // The permit was handed over by release_one (or taken above).
  co_return Permit(this);
}

void Semaphore::release_one() {
  detail::Waiter next;
  {
    std::lock_guard g(m_);
    if (waiters_.empty()) {
      // The count rises only when nobody waits; otherwise the permit passes to the head waiter and
      // available_ stays the same.
      ++available_;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  detail::wake(std::move(next));
}

// ---- AsyncMutex ----

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  {
    std::lock_guard g(m_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
  }
  co_await wait_for_grant([this](detail::Waiter w) {
    std::unique_lock g(m_);
    if (!locked_) {
      locked_ = true;
      g.unlock();
      detail::wake(std::move(w));
      return;
    }
    waiters_.push_back(std::move(w));
  });
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  detail::Waiter next;
  {
    std::lock_guard g(m_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // Ownership passes straight to the first waiter: nobody can barge in.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  detail::wake(std::move(next));
}

// ---- AsyncRwLock ----

void AsyncRwLock::grant_locked(std::deque<detail::Waiter>& wake) {
  // Grants a run of leading readers and stops at a writer until readers_ is zero. For example, a
  // queue R, R, W, R with no holder wakes two readers, while W and the last R keep waiting.
  while (!queue_.empty() && !writer_) {
    Entry& head = queue_.front();
    if (head.writer) {
      if (readers_ > 0) break;
      writer_ = true;
      wake.push_back(std::move(head.waiter));
      queue_.pop_front();
      break;
    }
    ++readers_;
    wake.push_back(std::move(head.waiter));
    queue_.pop_front();
  }
}

Task<void> AsyncRwLock::queue_and_wait(bool writer) {
  return wait_for_grant([this, writer](detail::Waiter w) {
    std::deque<detail::Waiter> wake;
    {
      std::lock_guard g(m_);
      queue_.push_back({writer, std::move(w)});
      grant_locked(wake);
    }
    // The wakes happen after the mutex is released; each only posts a resume.
    for (auto& x : wake) detail::wake(std::move(x));
  });
}

Task<AsyncRwLock::ReadGuard> AsyncRwLock::read() {
  {
    std::lock_guard g(m_);
    // A reader skips the queue only when the queue is empty, so it never passes a waiting writer.
    if (!writer_ && queue_.empty()) {
      ++readers_;
      co_return ReadGuard(this);
    }
  }
  co_await queue_and_wait(false);
  co_return ReadGuard(this);
}

Task<AsyncRwLock::WriteGuard> AsyncRwLock::write() {
  {
    std::lock_guard g(m_);
    if (!writer_ && readers_ == 0 && queue_.empty()) {
      writer_ = true;
      co_return WriteGuard(this);
    }
  }
  co_await queue_and_wait(true);
  co_return WriteGuard(this);
}

void AsyncRwLock::unlock(bool writer) {
  std::deque<detail::Waiter> wake;
  {
    std::lock_guard g(m_);
    if (writer)
      writer_ = false;
    else
      --readers_;
    // Releasing may unblock the head of the queue: a writer once readers_ reaches zero, or a run
    // of readers once the writer leaves.
    grant_locked(wake);
  }
  for (auto& x : wake) detail::wake(std::move(x));
}

}  // namespace qv
