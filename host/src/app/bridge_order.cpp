#include "app/bridge_order.hpp"

#include <utility>

namespace qv {

BridgeCallOrder::BridgeCallOrder(Elsewhere elsewhere)
    : elsewhere_(std::move(elsewhere)), state_(std::make_shared<State>()) {}

BridgeCallOrder::~BridgeCallOrder() = default;

size_t BridgeCallOrder::waiting() const { return state_->entries.size(); }

void BridgeCallOrder::add(std::string text, std::string_view token, Dispatch dispatch) {
  State& state = *state_;
  if (text.size() <= kBridgeInlineLimit) {
    Reading reading = read_bridge_message(text, token);
    // Nothing before it waits (and no earlier message is being handed on,
    // which would hand this one on after itself).
    if (state.entries.empty() && !state.handing_on) {
      dispatch(std::move(reading));
      return;
    }
    auto entry = std::make_shared<Entry>();
    entry->reading = std::move(reading);
    entry->dispatch = std::move(dispatch);
    state.entries.push_back(std::move(entry));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->dispatch = std::move(dispatch);
  state.entries.push_back(entry);
  std::weak_ptr<State> alive = state_;
  elsewhere_([text = std::move(text), token = std::string(token)]() { return read_bridge_message(text, token); },
             [alive, entry](Reading reading) {
               auto state = alive.lock();
               if (!state) return;  // the window is gone: so is its call
               entry->reading = std::move(reading);
               hand_on(*state);
             });
}

void BridgeCallOrder::hand_on(State& state) {
  if (state.handing_on) return;  // the loop below takes what was added
  state.handing_on = true;
  while (!state.entries.empty() && state.entries.front()->reading) {
    auto entry = std::move(state.entries.front());
    state.entries.pop_front();
    entry->dispatch(std::move(*entry->reading));
  }
  state.handing_on = false;
}

}  // namespace qv
