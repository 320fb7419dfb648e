// The task runtime: one multi-threaded io_context for tasks, a separate
// blocking pool, and a hop to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "base/runtime/co_spawn.hpp"

namespace qv {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

// Where main-thread work goes: the GTK loop in the app, a plain loop in tests.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> fn) = 0;
};

namespace detail {
// Runs `f` where `post_fn` puts it and resumes the awaiting task on its own
// executor with f's result.
template <class F, class PostFn>
auto run_elsewhere(PostFn post_fn, F f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [post_fn = std::move(post_fn), f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          post_fn([f = std::move(f), handler = std::move(handler), work = std::move(work)]() mutable {
            f();
            auto ex = work.get_executor();
            asio::post(ex, [handler = std::move(handler)]() mutable { std::move(handler)(); });
          });
        },
        asio::use_awaitable);
  } else {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [post_fn = std::move(post_fn), f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          post_fn([f = std::move(f), handler = std::move(handler), work = std::move(work)]() mutable {
            R r = f();
            auto ex = work.get_executor();
            asio::post(
                ex, [handler = std::move(handler), r = std::move(r)]() mutable { std::move(handler)(std::move(r)); });
          });
        },
        asio::use_awaitable);
  }
}
}  // namespace detail

class Runtime {
 public:
  // `workers` 0 means one per core (at least two).
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts an independent task; nothing waits for it.
  template <class F>
  void spawn(F&& coroutine_fn) {
    asio::co_spawn(io_, std::forward<F>(coroutine_fn), asio::detached);
  }

  // Runs `f` on the blocking pool; the awaiting task resumes on its executor.
  template <class F>
  auto run_blocking(F f) {
    return detail::run_elsewhere([this](auto job) { asio::post(blocking_, std::move(job)); }, std::move(f));
  }

  // Stops the task threads and joins them (also done by the destructor).
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

// Runs `f` on the main thread and resumes the awaiting task on its executor.
template <class F>
auto run_on_main(MainLoop& main, F f) {
  return detail::run_elsewhere(
      [&main](auto job) {
        // std::function needs a copyable callable; the job is move-only.
        auto shared = std::make_shared<decltype(job)>(std::move(job));
        main.post([shared] { (*shared)(); });
      },
      std::move(f));
}

}  // namespace qv
