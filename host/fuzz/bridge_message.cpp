// libFuzzer target: the host's reading of what a page posts on the bridge,
// and the scripts that carry a large answer back.
// The input is a run of messages separated by "\n" (a page's parts carry
// their "\x01" id mark in the text); each goes through the window's part
// joiner, and every whole message through the reader. A whole message must
// be exactly the concatenation of its parts' texts, and a message the
// reader accepts must carry the window's token. The whole input is also
// written as an answer's scripts: each must be ASCII within the length
// limit, and the chunks they carry, read as JSON, must join to the input
// wherever it is UTF-8.
//
// fuzz-layers: app base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "app/bridge_message.hpp"

namespace {

constexpr std::string_view kHead = "__QUORVANE__.part(";

void check_answer_scripts(std::string_view text) {
  auto scripts = qv::bridge_answer_scripts("k3.7", text);
  if (scripts.empty()) std::abort();
  std::string joined;
  for (size_t n = 0; n < scripts.size(); ++n) {
    const std::string& s = scripts[n];
    if (s.size() > qv::kBridgeScriptChars || s.compare(0, kHead.size(), kHead) != 0 || s.back() != ')') std::abort();
    for (unsigned char c : s)
      if (c < 0x20 || c >= 0x7f) std::abort();
    auto arg = qv::json::parse(std::string_view(s).substr(kHead.size(), s.size() - kHead.size() - 1));
    if (!arg || !arg->is_array() || arg->size() != 3 || (*arg)[0] != "k3.7" || !(*arg)[1].is_string() ||
        (*arg)[2] != (n + 1 == scripts.size() ? 1 : 0))
      std::abort();
    joined += (*arg)[1].get<std::string>();
  }
  // Where the input is UTF-8, the chunks are it, unchanged.
  bool utf8 = true;
  try {
    (void)qv::json::Value(std::string(text)).dump();
  } catch (...) {
    utf8 = false;
  }
  if (utf8 && joined != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  check_answer_scripts(in);
  qv::BridgeParts parts;
  // The expected text of every message still arriving in parts, by id.
  std::map<std::string, std::string> expected;
  while (true) {
    size_t end = in.find('\n');
    std::string_view one = in.substr(0, end);
    std::string id;
    std::string body(one);
    bool is_part = false;
    if (!one.empty() && one[0] == '\x01') {
      size_t mark = one.find_first_of(":.");
      // At most a page name, "-" and a serial.
      const size_t longest = qv::kBridgePageNameChars + 1 + qv::kBridgePartSerialChars;
      if (mark != std::string_view::npos && mark > 1 && mark <= longest + 1) {
        is_part = true;
        id = std::string(one.substr(1, mark - 1));
        body = std::string(one.substr(mark + 1));
      }
    }
    auto whole = parts.add(std::string(one));
    if (whole && is_part) {
      std::string& so_far = expected[id];
      so_far += body;
      if (*whole) {
        if (**whole != so_far) std::abort();
        expected.erase(id);
      }
    } else if (!whole) {
      expected.erase(id);
    }
    if (whole && *whole) {
      auto call = qv::read_bridge_message(**whole, "token");
      if (call) {
        auto msg = qv::json::parse(**whole);
        if (!msg || !msg->is_object() || (*msg)["token"] != "token") std::abort();
      }
    }
    if (end == std::string_view::npos) break;
    in.remove_prefix(end + 1);
  }
  return 0;
}
