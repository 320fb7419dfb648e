// A test application handle: a real runtime, a main loop on its own thread,
// folders under a private temporary directory, and recorded events.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/core/app_handle.hpp"

namespace qv::test {

// A fresh directory removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ThreadMainLoop : public MainLoop {
 public:
  ThreadMainLoop();
  ~ThreadMainLoop() override;
  void post(std::function<void()> fn) override;
  std::thread::id thread_id() const { return thread_.get_id(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::thread thread_;
};

struct EmittedEvent {
  std::string target;  // empty for all windows
  std::string event;
  json::Value payload;
};

class TestApp : public AppHandle, public std::enable_shared_from_this<TestApp> {
 public:
  explicit TestApp(unsigned workers = 4);
  ~TestApp() override;

  StateRegistry& states() override { return states_; }
  Runtime& runtime() override { return *runtime_; }
  MainLoop& main_loop() override { return main_; }
  std::string version() const override { return "0.1.0"; }
  Expected<std::filesystem::path, std::string> config_dir() const override;
  Expected<std::filesystem::path, std::string> cache_dir() const override;
  void emit(std::string_view event, const json::Value& payload) override;
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override;
  void emit_kept(std::string_view event, std::string_view key, const json::Value& payload, json::Value kept) override;

  const std::filesystem::path& root() const { return tmp_.path(); }
  // Makes the folder resolver fail with "unknown path".
  void break_folders() { folders_broken_ = true; }
  std::vector<EmittedEvent> events();
  // The word kept for a page that starts listening later, or null.
  json::Value kept_word(std::string_view event, std::string_view key);

 private:
  TempDir tmp_;
  StateRegistry states_;
  // Shared so that a TestApp released by the last task on a runtime thread
  // can hand the runtime's shutdown to another thread.
  std::shared_ptr<Runtime> runtime_;
  ThreadMainLoop main_;
  bool folders_broken_ = false;
  std::mutex events_m_;
  std::vector<EmittedEvent> events_;
  std::map<std::string, json::Value, std::less<>> kept_;
};

struct CallResult {
  bool ok = false;
  json::Value value;
  bool dispatched = true;  // false when the dispatcher declined the name
};

// Calls a command through the dispatcher and waits for its answer.
CallResult call(const std::shared_ptr<TestApp>& app, const std::string& name, Payload payload,
                std::chrono::seconds timeout = std::chrono::seconds(30));

// Calls a command as the window labelled `window` does, without waiting:
// the answer comes through the future.
std::future<CallResult> start_call(const std::shared_ptr<TestApp>& app, const std::string& window,
                                   const std::string& name, Payload payload);
// The answer of a started call, waited for at most `timeout`.
CallResult answer_of(std::future<CallResult>& f, std::chrono::seconds timeout = std::chrono::seconds(30));

// Calls a command of one account: `extra` with "accountId" set. The first
// expects success and answers the value; the second expects a failure and
// answers its text.
json::Value call_account_ok(const std::shared_ptr<TestApp>& app, const std::string& account_id, const std::string& name,
                            json::Value extra);
std::string call_account_err(const std::shared_ptr<TestApp>& app, const std::string& account_id,
                             const std::string& name, json::Value extra);

// Waits (at most `limit`) until the caller's reference is the last one. A
// task command settles its call before its frame, which holds the handle, is
// gone; a test that drops the app right after a reply could otherwise leave
// the last reference to a runtime thread, which cannot join itself.
void wait_sole_owner(const std::shared_ptr<TestApp>& app,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Runs a coroutine on the app's runtime and waits for its result.
template <class T>
T run_task(Runtime& rt, Task<T> task) {
  std::promise<T> p;
  auto f = p.get_future();
  asio::co_spawn(rt.executor(), std::move(task), [&p](std::exception_ptr e, auto... v) {
    if (e)
      p.set_exception(e);
    else
      p.set_value(std::move(v)...);
  });
  return f.get();
}

inline void run_task(Runtime& rt, Task<void> task) {
  std::promise<void> p;
  auto f = p.get_future();
  asio::co_spawn(rt.executor(), std::move(task), [&p](std::exception_ptr e) {
    if (e)
      p.set_exception(e);
    else
      p.set_value();
  });
  f.get();
}

}  // namespace qv::test
