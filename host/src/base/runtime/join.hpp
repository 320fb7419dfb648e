// Runs several tasks at the same time and waits until every one has ended:
// the Graph operations on many messages start one request per message and
// then look at the outcomes in the order of the ids.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/runtime/co_spawn.hpp"

#include "base/core/error.hpp"
#include "base/runtime/sync.hpp"

namespace qv::providers {

namespace detail_join {
// Counts tasks down and wakes the one waiter when the last has ended.
class Countdown {
 public:
  explicit Countdown(size_t n) : left_(n) {}
  void done() {
    std::optional<detail::Waiter> w;
    {
      std::lock_guard g(m_);
      if (--left_ == 0 && waiter_) w = std::move(waiter_);
    }
    if (w) detail::wake(std::move(*w));
  }
  Task<void> wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock g(m_);
          if (left_ == 0) {
            g.unlock();
            detail::wake(detail::make_waiter(std::move(handler)));
          } else {
            waiter_ = detail::make_waiter(std::move(handler));
          }
        },
        asio::use_awaitable);
  }

 private:
  std::mutex m_;
  size_t left_;
  std::optional<detail::Waiter> waiter_;
};
}  // namespace detail_join

// The outcomes of `tasks`, in their order. Every task runs to its end.
template <class T>
Task<std::vector<Result<T>>> run_all(std::vector<Task<Result<T>>> tasks) {
  struct State {
    explicit State(size_t n) : results(n), countdown(n) {}
    std::vector<std::optional<Result<T>>> results;
    detail_join::Countdown countdown;
  };
  auto n = tasks.size();
  std::vector<Result<T>> out;
  if (n == 0) co_return out;
  auto ex = co_await asio::this_coro::executor;
  auto st = std::make_shared<State>(n);
  for (size_t i = 0; i < n; ++i) {
    asio::co_spawn(ex, std::move(tasks[i]), [st, i](std::exception_ptr e, Result<T> r) {
      // Our tasks return errors as values; an escaped exception still
      // counts as this task's failure rather than stalling the wait.
      st->results[i] = e ? Result<T>(fail_plain("internal error")) : std::move(r);
      st->countdown.done();
    });
  }
  co_await st->countdown.wait();
  out.reserve(n);
  for (auto& r : st->results) out.push_back(std::move(*r));
  co_return out;
}

// The first failure in order, else success.
template <class T>
Result<void> first_failure(std::vector<Result<T>>& outcomes) {
  for (auto& r : outcomes)
    if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace qv::providers
