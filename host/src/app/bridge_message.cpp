#include "app/bridge_message.hpp"

namespace qv {

std::string bridge_too_large_text(size_t bytes) {
  auto mib = [](size_t n) { return std::to_string((n + (1u << 20) - 1) >> 20); };
  return "the message to the host is too large (" + mib(bytes) + " MB; the limit is " + mib(kBridgeMessageLimit) +
         " MB)";
}

std::string bridge_unreadable_text(std::string_view reason) {
  return "the host bridge could not read the message: " + std::string(reason);
}

Expected<std::optional<std::string>, std::string> BridgeParts::add(std::string text) {
  if (text.empty() || text[0] != '\x01') return std::optional<std::string>(std::move(text));
  size_t mark = text.find_first_of(":.");
  if (mark == std::string::npos || mark == 1 || mark > 21) return unexpected(std::string(kBridgeInvalidText));
  std::string id = text.substr(1, mark - 1);
  const bool last = text[mark] == '.';
  std::string& buf = pending_[id];
  if (buf.size() + (text.size() - mark - 1) > kBridgeMessageLimit) {
    size_t total = buf.size() + (text.size() - mark - 1);
    pending_.erase(id);
    return unexpected(bridge_too_large_text(total));
  }
  if (buf.empty() && last) {
    pending_.erase(id);
    text.erase(0, mark + 1);
    return std::optional<std::string>(std::move(text));
  }
  buf.append(text, mark + 1, std::string::npos);
  if (!last) return std::optional<std::string>();
  std::string whole = std::move(buf);
  pending_.erase(id);
  return std::optional<std::string>(std::move(whole));
}

Expected<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view token) {
  if (text.size() > kBridgeMessageLimit) return unexpected(bridge_too_large_text(text.size()));
  auto msg = json::parse(text);
  if (!msg) return unexpected(bridge_unreadable_text(msg.error()));
  if (!msg->is_object()) return unexpected(std::string(kBridgeInvalidText));
  auto tok = msg->find("token");
  if (tok == msg->end() || !tok->is_string() || tok->get_ref<const std::string&>() != token)
    return unexpected(std::string(kBridgeForeignText));
  auto cmd = msg->find("cmd");
  if (cmd == msg->end() || !cmd->is_string()) return unexpected(std::string(kBridgeInvalidText));
  BridgeCall call;
  call.cmd = std::move(cmd->get_ref<std::string&>());
  if (auto p = msg->find("payload"); p != msg->end()) call.payload = std::move(*p);
  else call.payload = json::Value::object();
  if (auto c = msg->find("call"); c != msg->end()) {
    if (!c->is_string() || c->get_ref<const std::string&>().size() > kBridgeCallNameLimit)
      return unexpected(std::string(kBridgeInvalidText));
    call.call = std::move(c->get_ref<std::string&>());
  }
  return call;
}

}  // namespace qv
