#include "base/runtime/background.hpp"

namespace qv {

void BackgroundTasks::ended() {
  std::lock_guard g(m_);
  --running_;
  cv_.notify_all();
}

bool BackgroundTasks::stopping() {
  std::lock_guard g(m_);
  return stopping_;
}

Task<bool> BackgroundTasks::pause(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  // Registered and started under the lock, so that a stop either finds the
  // timer to cancel or is seen before the wait starts.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &timer](auto handler) {
        std::lock_guard g(m_);
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        if (stopping_) {
          asio::post(timer.get_executor(), [h] { std::move (*h)(); });
          return;
        }
        pauses_.insert(&timer);
        timer.async_wait([h](const boost::system::error_code&) { std::move (*h)(); });
      },
      asio::use_awaitable);
  bool stopped = false;
  {
    std::lock_guard g(m_);
    pauses_.erase(&timer);
    stopped = stopping_;
  }
  co_return !stopped;
}

void BackgroundTasks::stop() {
  std::unique_lock g(m_);
  stopping_ = true;
  for (auto* t : pauses_) t->cancel();
  cv_.wait(g, [this] { return running_ == 0; });
}

std::shared_ptr<BackgroundTasks> background_tasks(AppHandle& app) {
  if (auto s = app.state<BackgroundTasks>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<BackgroundTasks>());
  return app.state<BackgroundTasks>();
}

}  // namespace qv
