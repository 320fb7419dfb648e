// The application handle that every command can take: the state registry,
// the runtime, the per-user folders and events to windows. The desktop shell
// implements it; tests implement it without a display.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"

namespace qv {

// Shared states, registered once by type and never replaced or removed.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard g(m_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard g(m_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual StateRegistry& states() = 0;
  virtual Runtime& runtime() = 0;
  virtual MainLoop& main_loop() = 0;

  // The application's version as the built-in configuration gives it.
  virtual std::string version() const = 0;

  // The host name updates are fetched from; empty when this build names no
  // update server and key.
  virtual std::string update_server() const { return {}; }

  // The folder resolver; errors are the resolver's text ("unknown path").
  virtual Expected<std::filesystem::path, std::string> config_dir() const = 0;
  virtual Expected<std::filesystem::path, std::string> cache_dir() const = 0;

  // Events to every window, or to the windows of one label.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const json::Value& payload) = 0;
  // An event to every window whose last word per `key` (`kept`, what a page
  // that was not listening yet still needs of it) the host keeps: a page
  // that listens to `event` later, a page loaded again among them, is given
  // each kept word when it starts listening. `forget_kept` drops one.
  virtual void emit_kept(std::string_view event, std::string_view key, const json::Value& payload, json::Value kept) {
    (void)key;
    (void)kept;
    emit(event, payload);
  }
  virtual void forget_kept(std::string_view event, std::string_view key) {
    (void)event;
    (void)key;
  }

  template <class T>
  std::shared_ptr<T> state() const {
    return const_cast<AppHandle*>(this)->states().template get<T>();
  }
};

}  // namespace qv
