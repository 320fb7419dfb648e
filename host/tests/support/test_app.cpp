/*
 * Provides test helpers around a live runtime. TempDir makes and removes a private directory.
 * ThreadMainLoop runs posted functions in order on one thread. TestApp points its folders into its
 * TempDir and records emitted events under a mutex. It stops background tasks and the runtime when
 * destroyed, handing that work to a detached thread if the destructor runs on a runtime thread.
 * Command calls go through invoke_handler with a shared promise, and a future carries the reply
 * back to the waiting test.
 */
#include "support/test_app.hpp"

#include "base/runtime/background.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace qv::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "qvtest-XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  // Without its directory a test cannot proceed, so failure aborts the process.
  if (!p) std::abort();
  path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ThreadMainLoop::ThreadMainLoop() {
  thread_ = std::thread([this] {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock g(m_);
        cv_.wait(g, [this] { return stop_ || !q_.empty(); });
        // After stop_ is set, the thread still runs every queued function and returns only once
        // the queue is empty.
        if (q_.empty()) return;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      // Runs outside the lock, so a function may post more work without deadlocking.
      fn();
    }
  });
}

ThreadMainLoop::~ThreadMainLoop() {
  {
    std::lock_guard g(m_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ThreadMainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard g(m_);
    q_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

TestApp::TestApp(unsigned workers) : runtime_(std::make_shared<Runtime>(workers, 2)) {}

TestApp::~TestApp() {
  // The host's own tasks end while the runtime still runs them.
  auto tasks = states_.get<BackgroundTasks>();
  if (runtime_->io().get_executor().running_in_this_thread()) {
    // A thread cannot join itself: finish the shutdown elsewhere.
    std::thread([rt = std::move(runtime_), tasks] {
      if (tasks) tasks->stop();
      rt->shutdown();
    }).detach();
  } else {
    if (tasks) tasks->stop();
    runtime_->shutdown();
  }
}

Expected<fs::path, std::string> TestApp::config_dir() const {
  // break_folders makes both folder lookups fail with the same text the real resolver would give.
  if (folders_broken_) return unexpected(std::string("unknown path"));
  return tmp_.path() / "config" / "com.quorvane.app";
}

Expected<fs::path, std::string> TestApp::cache_dir() const {
  if (folders_broken_) return unexpected(std::string("unknown path"));
  return tmp_.path() / "cache" / "com.quorvane.app";
}

void TestApp::emit(std::string_view event, const json::Value& payload) {
  std::lock_guard g(events_m_);
  events_.push_back({"", std::string(event), payload});
}

void TestApp::emit_to(std::string_view label, std::string_view event, const json::Value& payload) {
  std::lock_guard g(events_m_);
  events_.push_back({std::string(label), std::string(event), payload});
}

void TestApp::emit_kept(std::string_view event, std::string_view key, const json::Value& payload, json::Value kept) {
  std::lock_guard g(events_m_);
  events_.push_back({"", std::string(event), payload});
  // Kept words are keyed by "event|key"; a later emit_kept with the same pair replaces the earlier
  // one.
  kept_[std::string(event) + "|" + std::string(key)] = std::move(kept);
}

json::Value TestApp::kept_word(std::string_view event, std::string_view key) {
  std::lock_guard g(events_m_);
  auto it = kept_.find(std::string(event) + "|" + std::string(key));
  // A missing entry answers a default json::Value, which kept_word's callers read as null.
  return it == kept_.end() ? json::Value() : it->second;
}

std::vector<EmittedEvent> TestApp::events() {
  std::lock_guard g(events_m_);
  return events_;
}

std::future<CallResult> start_call(const std::shared_ptr<TestApp>& app, const std::string& window,
                                   const std::string& name, Payload payload) {
  // The promise is shared because the reply may run after start_call has returned, on whatever
  // thread settles the command.
  auto p = std::make_shared<std::promise<CallResult>>();
  auto f = p->get_future();
  CommandRequest req;
  req.name = name;
  req.payload = std::move(payload);
  req.app = app;
  req.window = window;
  req.reply = Reply([p](bool ok, json::Value v) { p->set_value(CallResult{ok, std::move(v), true}); });
  // When the dispatcher declines the name, the reply is never used. The future is set here, with
  // dispatched false and the not-found text.
  if (!invoke_handler(std::move(req)))
    p->set_value(CallResult{false, json::Value(command_not_found_text(name)), false});
  return f;
}

CallResult answer_of(std::future<CallResult>& f, std::chrono::seconds timeout) {
  // A timeout answers "timed out" with dispatched true and leaves the future unread, so the call's
  // reply may still arrive later.
  if (f.wait_for(timeout) != std::future_status::ready) return CallResult{false, json::Value("timed out"), true};
  return f.get();
}

CallResult call(const std::shared_ptr<TestApp>& app, const std::string& name, Payload payload,
                std::chrono::seconds timeout) {
  auto f = start_call(app, "main", name, std::move(payload));
  return answer_of(f, timeout);
}

namespace {
json::Value with_account(const std::string& account_id, json::Value extra) {
  json::Value p = json::Value::object();
  p["accountId"] = account_id;
  // Keys of extra are copied after accountId, so an "accountId" inside extra replaces the given
  // one.
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return p;
}
}  // namespace

json::Value call_account_ok(const std::shared_ptr<TestApp>& app, const std::string& account_id, const std::string& name,
                            json::Value extra) {
  auto r = call(app, name, with_account(account_id, std::move(extra)));
  EXPECT_TRUE(r.ok) << name << ": " << r.value.dump();
  return r.value;
}

std::string call_account_err(const std::shared_ptr<TestApp>& app, const std::string& account_id,
                             const std::string& name, json::Value extra) {
  auto r = call(app, name, with_account(account_id, std::move(extra)));
  EXPECT_FALSE(r.ok) << name << ": " << r.value.dump();
  // Non-string error values are returned as their JSON text so a test can still compare them.
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

void wait_sole_owner(const std::shared_ptr<TestApp>& app, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // Polls every millisecond and returns silently at the limit, so the caller's next step may still
  // release a non-final reference.
  while (app.use_count() > 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qv::test
