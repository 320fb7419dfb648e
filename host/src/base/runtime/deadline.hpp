// The one timeout mechanism: an operation raced against a timer,
// `co_await (op || timer)` as Asio's C++20 timeout example does. The loser
// is cancelled through its cancellation slot, so an I/O operation that
// loses ends with operation_aborted and leaves nothing running.
#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <type_traits>
#include <variant>

#include "base/runtime/runtime.hpp"

namespace qv {

// The operation's result, or nothing when `limit` passed first (the
// operation was cancelled). A void operation answers true when it finished.
template <class T>
auto with_deadline(Task<T> op, std::chrono::steady_clock::duration limit)
    -> Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable));
  if constexpr (std::is_void_v<T>) {
    co_return r.index() == 0;
  } else {
    if (r.index() == 0) co_return std::optional<T>(std::get<0>(std::move(r)));
    co_return std::optional<T>();
  }
}

}  // namespace qv
