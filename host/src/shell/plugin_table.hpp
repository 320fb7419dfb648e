// The shell plugins as one table: a row per operation ("plugin:name|op"),
// its arguments read in order by the command readers (app/command_args.hpp)
// and a body that answers through the call. The rows of each plugin live
// with that plugin's code (plugins.cpp, plugin_window.cpp,
// plugin_desktop.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/command_args.hpp"
#include "shell/shell.hpp"

namespace qv::shell::plugin {

// What a body gets besides its arguments.
struct Call {
  Shell& shell;
  Window* self;              // the calling window; null once it is gone
  const std::string& label;  // its label
  const std::string& key;    // "plugin:name|op"
  std::function<void(bool ok, json::Value value)>& reply;

  void ok(json::Value v = json::Value(nullptr)) { reply(true, std::move(v)); }
  void fail(std::string text) { reply(false, json::Value(std::move(text))); }
};

// Argument kinds of the plugins. The page's plugin bindings leave optional
// members out, so a member that is missing or of another type reads as its
// empty value; only `Required` fails.
struct Text {  // a string member, else ""
  const char* key;
  using value_type = std::string;
};
struct Member {  // a member as it is, else null
  const char* key;
  using value_type = json::Value;
};
struct Count {  // an unsigned integer member, else none
  const char* key;
  using value_type = std::optional<uint64_t>;
};
struct Integer {  // an integer member, else 0
  const char* key;
  using value_type = int;
};
struct Whole {  // the whole argument object
  using value_type = json::Value;
};
struct Required {  // a string member; missing or not a string fails with `reason`
  const char* key;
  const char* reason;
  using value_type = std::string;
};

Expected<std::string, std::string> take(cmd::CallCtx& c, const Text& a);
Expected<json::Value, std::string> take(cmd::CallCtx& c, const Member& a);
Expected<std::optional<uint64_t>, std::string> take(cmd::CallCtx& c, const Count& a);
Expected<int, std::string> take(cmd::CallCtx& c, const Integer& a);
Expected<json::Value, std::string> take(cmd::CallCtx& c, const Whole& a);
Expected<std::string, std::string> take(cmd::CallCtx& c, const Required& a);

// One operation. A key that ends in "|" is a whole plugin: every operation
// of it that has no row of its own.
struct Row {
  std::string_view key;
  std::function<void(Call&, cmd::CallCtx&)> run;
};

// A row whose body is called as body(call, arguments...), the arguments
// read in the order given; the first that cannot be read fails the call
// with the readers' text, naming the operation as the command.
template <class Body, class... A>
Row row(std::string_view key, Body body, A... args) {
  return {key, [body, args...](Call& call, cmd::CallCtx& c) {
            auto values = cmd::read_args(c, args...);
            if (!values) {
              call.fail(values.error());
              return;
            }
            std::apply([&](auto&&... v) { body(call, std::move(v)...); }, std::move(values).value());
          }};
}

// The rows of each plugin.
std::vector<Row> event_rows();
std::vector<Row> app_rows();
std::vector<Row> process_rows();
std::vector<Row> updater_rows();
std::vector<Row> window_rows();
std::vector<Row> dialog_rows();
std::vector<Row> notification_rows();
std::vector<Row> opener_rows();

// Starts the program anew from `exe` with the arguments it was started
// with; returns only when that fails (then the process ends).
[[noreturn]] void restart_from(const std::string& exe, const Options& opts);

}  // namespace qv::shell::plugin
