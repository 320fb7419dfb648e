// The order in which one window's bridge calls reach the dispatcher: the
// order its page sent them, whatever their size.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge_message.hpp"

namespace qv {

// The calls of one window's page, handed on in the order the page sent them.
// A message up to kBridgeInlineLimit is read at once; a larger one is read
// elsewhere (off the main thread, which goes on drawing and serving other
// windows), and the messages after it wait until it is read and handed on:
// the compose commands take a window's records in the order they were made,
// so a small record must not overtake a larger earlier one.
//
// Used on one thread (the shell's main thread). Once the order is destroyed
// (its window is gone) nothing more is handed on: a message read after that
// is dropped, and so are the messages waiting behind it.
class BridgeCallOrder {
 public:
  using Reading = Expected<BridgeCall, std::string>;
  using Dispatch = std::function<void(Reading)>;
  // Runs `read` elsewhere, then `done` with its result on the order's thread.
  using Elsewhere = std::function<void(std::function<Reading()> read, std::function<void(Reading)> done)>;

  explicit BridgeCallOrder(Elsewhere elsewhere);
  ~BridgeCallOrder();
  BridgeCallOrder(const BridgeCallOrder&) = delete;
  BridgeCallOrder& operator=(const BridgeCallOrder&) = delete;

  // A whole message of the page, read for the window whose pages hold
  // `token`; `dispatch` gets its reading once every message before it has
  // had its own (at once when none waits).
  void add(std::string text, std::string_view token, Dispatch dispatch);

  // Messages read or being read that wait for their turn.
  size_t waiting() const;

 private:
  struct Entry {
    std::optional<Reading> reading;  // none while it is read
    Dispatch dispatch;
  };
  struct State {
    std::deque<std::shared_ptr<Entry>> entries;
    bool handing_on = false;
  };
  static void hand_on(State& state);

  Elsewhere elsewhere_;
  std::shared_ptr<State> state_;
};

}  // namespace qv
