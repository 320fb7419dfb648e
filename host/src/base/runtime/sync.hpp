// Asynchronous locks for tasks: a waiting task suspends and frees its thread;
// waiters are served first come, first served.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/runtime/runtime.hpp"

namespace qv {

namespace detail {
// A suspended task and the executor it resumes on. (Our own small type
// erasure: Boost 1.81's any_completion_handler mixes up per-thread
// recycling allocators when a handler is resumed from another thread.)
struct ResumeBase {
  virtual ~ResumeBase() = default;
  virtual void resume() = 0;
};
template <class Handler>
struct ResumeImpl final : ResumeBase {
  explicit ResumeImpl(Handler&& h) : handler(std::move(h)) {}
  void resume() override { std::move(handler)(); }
  Handler handler;
};

struct Waiter {
  asio::any_io_executor ex;
  std::unique_ptr<ResumeBase> resume;
};

template <class Handler>
Waiter make_waiter(Handler&& h) {
  asio::any_io_executor ex = asio::get_associated_executor(h, asio::system_executor());
  return {std::move(ex), std::make_unique<ResumeImpl<std::decay_t<Handler>>>(std::forward<Handler>(h))};
}

inline void wake(Waiter w) {
  asio::post(w.ex, [r = std::move(w.resume)]() mutable { r->resume(); });
}
}  // namespace detail

// A counting semaphore. Permits are handed to waiters in arrival order.
class Semaphore {
 public:
  explicit Semaphore(size_t permits) : available_(permits) {}

  // The guards below give their lock back in their destructors and move
  // assignments, which take a std::mutex and wake a waiter: only a broken
  // program fails there, and ending it is then the right outcome.
  // NOLINTBEGIN(bugprone-exception-escape)
  class Permit {
   public:
    Permit() = default;
    explicit Permit(Semaphore* s) : s_(s) {}
    Permit(Permit&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Permit& operator=(Permit&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::exchange(o.s_, nullptr);
      }
      return *this;
    }
    ~Permit() { release(); }
    // Gives the permit back early (for example when response headers arrive).
    void release() {
      if (s_) std::exchange(s_, nullptr)->release_one();
    }
    bool held() const { return s_ != nullptr; }

   private:
    Semaphore* s_ = nullptr;
  };
  // NOLINTEND(bugprone-exception-escape)

  Task<Permit> acquire();
  // Takes a permit only when one is free now and nobody waits.
  bool try_acquire_raw();
  size_t available() const {
    std::lock_guard g(m_);
    return available_;
  }

 private:
  friend class Permit;
  void release_one();

  mutable std::mutex m_;
  size_t available_;
  std::deque<detail::Waiter> waiters_;
};

// A mutex for tasks. `lock()` gives a guard that unlocks when destroyed.
class AsyncMutex {
 public:
  // As Semaphore's Permit:
  // NOLINTBEGIN(bugprone-exception-escape)
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (m_) std::exchange(m_, nullptr)->unlock();
    }
    bool owns_lock() const { return m_ != nullptr; }

   private:
    AsyncMutex* m_ = nullptr;
  };
  // NOLINTEND(bugprone-exception-escape)

  Task<Guard> lock();

 private:
  void unlock();

  std::mutex m_;
  bool locked_ = false;
  std::deque<detail::Waiter> waiters_;
};

// A reader-writer lock for tasks. Requests are served in arrival order: a
// writer waits for the readers before it, and readers that arrive after a
// waiting writer wait for that writer, so neither side starves.
class AsyncRwLock {
 public:
  // As Semaphore's Permit:
  // NOLINTBEGIN(bugprone-exception-escape)
  class ReadGuard {
   public:
    ReadGuard() = default;
    explicit ReadGuard(AsyncRwLock* l) : l_(l) {}
    ReadGuard(ReadGuard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& o) noexcept {
      if (this != &o) {
        unlock();
        l_ = std::exchange(o.l_, nullptr);
      }
      return *this;
    }
    ~ReadGuard() { unlock(); }
    void unlock() {
      if (l_) std::exchange(l_, nullptr)->unlock(false);
    }

   private:
    AsyncRwLock* l_ = nullptr;
  };
  class WriteGuard {
   public:
    WriteGuard() = default;
    explicit WriteGuard(AsyncRwLock* l) : l_(l) {}
    WriteGuard(WriteGuard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& o) noexcept {
      if (this != &o) {
        unlock();
        l_ = std::exchange(o.l_, nullptr);
      }
      return *this;
    }
    ~WriteGuard() { unlock(); }
    void unlock() {
      if (l_) std::exchange(l_, nullptr)->unlock(true);
    }

   private:
    AsyncRwLock* l_ = nullptr;
  };
  // NOLINTEND(bugprone-exception-escape)

  Task<ReadGuard> read();
  Task<WriteGuard> write();

 private:
  struct Entry {
    bool writer;
    detail::Waiter waiter;
  };
  // Queues a request and waits until grant_locked hands the lock over.
  Task<void> queue_and_wait(bool writer);
  // Gives back a read (or the write) lock and grants it onwards.
  void unlock(bool writer);
  // Grants the lock to the waiters at the head of the queue; called locked.
  void grant_locked(std::deque<detail::Waiter>& wake);

  std::mutex m_;
  size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Entry> queue_;
};

// Holds a value behind an AsyncRwLock.
template <class T>
class RwCell {
 public:
  RwCell() = default;
  explicit RwCell(T v) : value_(std::move(v)) {}
  AsyncRwLock& lock() { return lock_; }
  // Access only while holding the matching guard.
  T& value() { return value_; }

 private:
  AsyncRwLock lock_;
  T value_{};
};

}  // namespace qv
