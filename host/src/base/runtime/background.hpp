// Tasks the host starts on its own, apart from any call (the lookups made
// after a compose window went). Each is told to stop and waited for before
// the runtime goes: a task destroyed with the runtime's io_context would
// release what it holds (a backend with its timers and sockets) after the
// io_context's services are gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include <boost/asio/steady_timer.hpp>

#include "base/core/app_handle.hpp"
#include "base/runtime/runtime.hpp"

namespace qv {

class BackgroundTasks {
 public:
  // Starts `coroutine_fn` on `rt`; none starts once `stop` was called.
  template <class F>
  void spawn(Runtime& rt, F&& coroutine_fn) {
    {
      std::lock_guard g(m_);
      if (stopping_) return;
      ++running_;
    }
    asio::co_spawn(rt.io(), std::forward<F>(coroutine_fn), [this](std::exception_ptr) { ended(); });
  }

  // Waits `d` on the calling task's executor: a background task's way to
  // wait. Answers false, at once, when the tasks are told to stop.
  Task<bool> pause(std::chrono::steady_clock::duration d);
  bool stopping();

  // Tells the tasks to stop and waits until every one ended (an exchange
  // under way ends at its own deadline). Never from a runtime thread.
  void stop();

 private:
  void ended();

  std::mutex m_;
  std::condition_variable cv_;
  size_t running_ = 0;
  bool stopping_ = false;
  // The pauses under way, cancelled by `stop`.
  std::set<asio::steady_timer*> pauses_;
};

// The application's, registered on first use.
std::shared_ptr<BackgroundTasks> background_tasks(AppHandle& app);

}  // namespace qv
