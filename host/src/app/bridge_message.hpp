// One message of the page↔host bridge as the host reads it: the JSON text
// {token, cmd, payload} that the page's bridge script posts. Pure, so that
// the shell can read large messages away from its main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/json.hpp"
#include "base/util/expected.hpp"

namespace qv {

// The largest message the host reads. The largest legitimate one is a send
// with 25 MiB of attachments, about 33.4 MiB as base64, plus its text and
// HTML; everything above this is refused unread.
inline constexpr size_t kBridgeMessageLimit = 64u << 20;
// Messages above this size are read off the main thread (and the memory
// they took is handed back to the system afterwards); smaller ones are read
// at once, which costs less than the thread hop.
inline constexpr size_t kBridgeInlineLimit = 256u << 10;

struct BridgeCall {
  std::string cmd;
  json::Value payload;
};

// The failure texts of the bridge.
std::string bridge_too_large_text(size_t bytes);
std::string bridge_unreadable_text(std::string_view reason);
inline constexpr const char* kBridgeForeignText = "the host bridge answers only the application's own page";
inline constexpr const char* kBridgeInvalidText = "invalid bridge message";

// Reads a message for the window whose pages hold `token`. Fails with one of
// the texts above: too large, not valid JSON (with the reader's reason), not
// from the window's own page, or no command name.
Expected<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view token);

}  // namespace qv
