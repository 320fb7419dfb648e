// boost::asio::co_spawn, included through here by all of our code.
//
// Boost 1.81's co_spawn forwards a cancellation to the spawned coroutine by
// dispatching, onto that coroutine's executor, a call that emits a signal
// held by the awaiting coroutine's cancellation slot, by plain pointer. When
// the spawned coroutine finishes first (a read that completes just as its
// task is stopped), the awaiting coroutine resumes and clears its slot, and
// the dispatched call then emits a signal that no longer exists: the process
// crashes. Later Boost releases keep that signal alive with shared ownership
// until the call has run; the specialisation below does the same for the
// handler of a coroutine that awaits one spawned on another executor
// (use_awaitable). A handler without an executor of its own (a parallel
// group's, racing a read against its deadline) has the signal emitted in
// place, where this cannot happen.
#pragma once

#include <memory>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/version.hpp>

#if BOOST_VERSION < 108200
namespace boost::asio::detail {

// A coroutine awaiting one spawned on another executor: the signal is
// shared with the dispatched call, as in later releases.
template <typename Executor, typename HandlerExecutor, typename... Ts>
class co_spawn_cancellation_handler<awaitable_handler<HandlerExecutor, Ts...>, Executor, void> {
 public:
  co_spawn_cancellation_handler(const awaitable_handler<HandlerExecutor, Ts...>&, const Executor& ex)
      : signal_(std::make_shared<cancellation_signal>()), ex_(ex) {}

  cancellation_slot slot() { return signal_->slot(); }

  void operator()(cancellation_type_t type) {
    std::shared_ptr<cancellation_signal> sig = signal_;
    boost::asio::dispatch(ex_, [sig, type] { sig->emit(type); });
  }

 private:
  std::shared_ptr<cancellation_signal> signal_;
  Executor ex_;
};

}  // namespace boost::asio::detail
#endif
