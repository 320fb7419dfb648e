// The host's end of the bridge: finds a command by its exact name, reads its
// arguments by key in the table's order, and runs it where its row says: on
// the main thread, as a task on the runtime or on the runtime's blocking
// pool. Every call is settled exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/describe.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"

namespace qv {

// A command call's payload: normally a JSON value, sometimes raw bytes.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

// Settles one call exactly once: with a JSON value, or with an error text.
class Reply {
 public:
  using Fn = std::function<void(bool ok, json::Value value)>;
  Reply() = default;
  explicit Reply(Fn fn) : state_(std::make_shared<State>(std::move(fn))) {}

  void ok(json::Value v) const { settle(true, std::move(v)); }
  void err(const std::string& text) const { settle(false, json::Value(text)); }
  bool settled() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Fn f) : fn(std::move(f)) {}
    Fn fn;
    std::atomic<bool> done{false};
  };
  void settle(bool ok, json::Value v) const {
    if (!state_ || state_->done.exchange(true)) return;
    state_->fn(ok, std::move(v));
  }
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;
  Payload payload = json::Value::object();
  std::shared_ptr<AppHandle> app;
  Reply reply;
  // The label of the calling window ("main", "settings", "compose-…").
  std::string window;
};

// Called on the main thread. Answers false (without settling) when the name
// is no command; the shell then rejects the call with "Command {} not found".
// Otherwise the call has been settled (a main-thread command) or handed to
// the runtime, and it answers true.
bool invoke_handler(CommandRequest&& request);

// The text the shell gives for a name the dispatcher declines.
std::string command_not_found_text(std::string_view name);

// One JSON argument of a command, in reading order. An optional one may be
// absent or null. `shape` answers the shape of what is read, in the contract
// file's notation, and adds the records read on the way to `inputs` (by
// name: each member's shape, {"optional": …} where it may be absent);
// "unknown" where no shape is written down.
struct ArgKey {
  std::string_view key;
  bool optional;
  json::Value (*shape)(json::Value& inputs) = nullptr;
};

// Where a command runs; each row of the table says it once.
enum class RunKind {
  // To completion before the dispatcher returns: quick work with no network
  // and no D-Bus, so the main loop never waits on it.
  main_thread,
  // An independent task on the runtime's worker threads.
  task,
  // One blocking call (the credential store answers over D-Bus) on the
  // runtime's blocking pool: the main loop and the task threads go on.
  blocking_pool,
};

// The fixed command table.
struct CommandEntry {
  std::string_view name;
  RunKind runs;
  // main_thread and blocking_pool rows: reads the arguments, runs the body
  // and settles the reply, all in the calling thread.
  std::function<void(CommandRequest&&)> run;
  // task rows: the same as a task.
  std::function<Task<void>(CommandRequest)> run_task;
  std::vector<ArgKey> args;  // the JSON arguments (not the states and handle)
  // The shape of the answer, from the body's result type; the records it
  // names are added to `shapes`.
  json::Value (*answer)(json::Shapes& shapes) = nullptr;
};
const std::vector<CommandEntry>& command_table();

}  // namespace qv
