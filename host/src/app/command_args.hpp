// Argument kinds of the command table and the machinery that reads them in
// order and runs a body; the row builders say where it runs.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "base/json/describe.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::cmd {

// A required JSON argument, read from the payload member `key`.
template <class T>
struct Arg {
  const char* key;
  using value_type = T;
};
// An optional JSON argument: absent or null is none.
template <class T>
struct Opt {
  const char* key;
  using value_type = std::optional<T>;
};
// A shared state found by type; `key` names the argument in the not-managed text.
template <class S>
struct State {
  const char* key;
  using value_type = std::shared_ptr<S>;
};
// The application handle.
struct Handle {
  using value_type = std::shared_ptr<AppHandle>;
};
// The calling window's label ("main", "compose-…").
struct Window {
  using value_type = std::string;
};

struct CallCtx {
  std::string_view command;
  const Payload& payload;
  const std::shared_ptr<AppHandle>& app;
  std::string_view window;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string state_not_managed(std::string_view key, std::string_view command);
// The member `key` of an object payload, or null when absent / not an object.
const json::Value* member(const Payload& p, const char* key);

template <class T>
Expected<T, std::string> take(CallCtx& c, const Arg<T>& a) {
  if (std::holds_alternative<RawBytes>(c.payload))
    return unexpected(invalid_args(a.key, c.command, bytes_payload_reason(c.command, a.key)));
  const json::Value* v = member(c.payload, a.key);
  if (!v) return unexpected(invalid_args(a.key, c.command, missing_key_reason(c.command, a.key)));
  auto r = json::FromJson<T>::read(*v);
  if (!r) return unexpected(invalid_args(a.key, c.command, r.error()));
  return std::move(r).value();
}

template <class T>
Expected<std::optional<T>, std::string> take(CallCtx& c, const Opt<T>& a) {
  if (std::holds_alternative<RawBytes>(c.payload))
    return unexpected(invalid_args(a.key, c.command, bytes_payload_reason(c.command, a.key)));
  const json::Value* v = member(c.payload, a.key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = json::FromJson<T>::read(*v);
  if (!r) return unexpected(invalid_args(a.key, c.command, r.error()));
  return std::optional<T>(std::move(r).value());
}

template <class S>
Expected<std::shared_ptr<S>, std::string> take(CallCtx& c, const State<S>& a) {
  auto s = c.app ? c.app->states().template get<S>() : nullptr;
  if (!s) return unexpected(state_not_managed(a.key, c.command));
  return s;
}

inline Expected<std::shared_ptr<AppHandle>, std::string> take(CallCtx& c, const Handle&) { return c.app; }
inline Expected<std::string, std::string> take(CallCtx& c, const Window&) { return std::string(c.window); }

// Reads every argument in order; the first failure ends the reading.
template <class... A>
Expected<std::tuple<typename A::value_type...>, std::string> read_args(CallCtx& c, const A&... args) {
  std::tuple<std::optional<typename A::value_type>...> slots;
  std::string error;
  bool failed = false;
  auto step = [&](auto& slot, const auto& arg) {
    if (failed) return;
    auto r = take(c, arg);
    if (!r) {
      failed = true;
      error = std::move(r).error();
    } else {
      slot.emplace(std::move(r).value());
    }
  };
  std::apply([&](auto&... s) { (step(s, args), ...); }, slots);
  if (failed) return unexpected(std::move(error));
  return std::apply([](auto&... s) { return std::tuple<typename A::value_type...>(std::move(*s)...); }, slots);
}

// The shape of a value read as T (see ArgKey): a record's reader that
// writes its fields down gives FromJson<T>::shape.
template <class T>
json::Value arg_shape(json::Value& inputs) {
  if constexpr (std::is_same_v<T, std::string> || std::is_enum_v<T>)
    return "string";
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_arithmetic_v<T>)
    return "number";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return json::Value{{"array", "string"}};
  else if constexpr (requires { json::FromJson<T>::shape(inputs); })
    return json::FromJson<T>::shape(inputs);
  else
    return "unknown";
}
// Null reads as none.
template <class T>
json::Value opt_shape(json::Value& inputs) {
  return json::Value{{"nullable", arg_shape<T>(inputs)}};
}

// The JSON argument keys of a command, for the interface's check of its
// wrappers; states and the handle are no arguments.
template <class T>
void add_key(std::vector<ArgKey>& out, const Arg<T>& a) {
  out.push_back({a.key, false, &arg_shape<T>});
}
template <class T>
void add_key(std::vector<ArgKey>& out, const Opt<T>& a) {
  out.push_back({a.key, true, &opt_shape<T>});
}
template <class A>
void add_key(std::vector<ArgKey>&, const A&) {}
template <class... A>
std::vector<ArgKey> arg_keys(const A&... args) {
  std::vector<ArgKey> out;
  (add_key(out, args), ...);
  return out;
}

// How a body's typed result becomes its JSON answer, and the answer's shape
// for the contract file: any wire value (base/json/describe.hpp) is written
// by its records' describe lists, so no area writes JSON for a command.
template <class T>
struct Answer {
  static json::Value of(const T& v) { return json::to_value(v); }
  static json::Value shape(json::Shapes& s) { return s.template of<T>(); }
};

// An answer that was written before, by the writer of the wire value T (a
// cached answer read ahead at start-up), and goes out as it is.
template <class T>
struct Written {
  json::Value value;
};
template <class T>
struct Answer<Written<T>> {
  static json::Value of(Written<T> v) { return std::move(v.value); }
  static json::Value shape(json::Shapes& s) { return s.template of<T>(); }
};

// A JSON value no record describes (a document the host passes on); its
// shape is unknown.
template <>
struct Answer<json::Value> {
  static json::Value of(json::Value v) { return v; }
  static json::Value shape(json::Shapes&) { return "unknown"; }
};

// The value type of a body's result: T of Result<T> or Task<Result<T>>.
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};
template <class T>
struct ResultValue<Task<Result<T>>> {
  using type = T;
};

// The shape of what a body answers: null for none.
template <class R>
json::Value answer_shape(json::Shapes& s) {
  using T = typename ResultValue<R>::type;
  if constexpr (std::is_void_v<T>)
    return s.of<void>();
  else
    return Answer<T>::shape(s);
}

// Settles the reply with the answer (null for a body that answers nothing)
// or with the error's display text.
template <class T>
void settle(const Reply& reply, Result<T>&& r) {
  if (!r) {
    reply.err(r.error().display());
  } else if constexpr (std::is_void_v<T>) {
    reply.ok(json::Value(nullptr));
  } else {
    reply.ok(Answer<T>::of(std::move(r).value()));
  }
}

// Reads the arguments, runs the body and settles the reply, in the calling
// thread: the body of a main-thread or blocking-pool row.
template <class Body, class... A>
std::function<void(CommandRequest&&)> run_in_place(std::string_view name, Body body, A... args) {
  return [name, body, args...](CommandRequest&& req) {
    CallCtx c{name, req.payload, req.app, req.window};
    auto values = read_args(c, args...);
    if (!values) {
      req.reply.err(values.error());
      return;
    }
    settle(req.reply, std::apply(body, std::move(values).value()));
  };
}

// A command that runs to completion on the main thread.
template <class Body, class... A>
CommandEntry on_main(std::string_view name, Body body, A... args) {
  using R = std::invoke_result_t<Body, typename A::value_type...>;
  return {name, RunKind::main_thread, run_in_place(name, body, args...), {}, arg_keys(args...), answer_shape<R>};
}

// A command whose body is one blocking call, run on the runtime's blocking
// pool; its arguments are read there too.
template <class Body, class... A>
CommandEntry on_blocking_pool(std::string_view name, Body body, A... args) {
  using R = std::invoke_result_t<Body, typename A::value_type...>;
  return {name, RunKind::blocking_pool, run_in_place(name, body, args...), {}, arg_keys(args...), answer_shape<R>};
}

// A command that runs as an independent task on the runtime; its arguments
// are read in the task.
template <class Body, class... A>
CommandEntry task(std::string_view name, Body body, A... args) {
  using R = std::invoke_result_t<Body, typename A::value_type...>;
  return {name,
          RunKind::task,
          {},
          [name, body, args...](CommandRequest req) -> Task<void> {
            CallCtx c{name, req.payload, req.app, req.window};
            auto values = read_args(c, args...);
            if (!values) {
              req.reply.err(values.error());
              co_return;
            }
            auto r = co_await std::apply(body, std::move(values).value());
            settle(req.reply, std::move(r));
          },
          arg_keys(args...),
          answer_shape<R>};
}

}  // namespace qv::cmd
