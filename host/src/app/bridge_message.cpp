/*
 * Reads the page's bridge messages and hands large answers back to it. read_bridge_message checks
 * the size, parses the JSON, and checks the token, command and call name. BridgeParts::add joins
 * parts by id in pending_, records page names in named_, and refuses the pages in gone_. drop_all
 * moves the named pages to gone_. bridge_answer_scripts escapes UTF-8 text into ASCII chunks of
 * script.
 */
#include "app/bridge_message.hpp"

#include <algorithm>
#include <cctype>

namespace qv {

std::string bridge_too_large_text(size_t bytes) {
  // Rounds up to whole MiB: 1 byte gives "1", 1048577 bytes give "2", and the limit gives "64".
  auto mib = [](size_t n) { return std::to_string((n + (1u << 20) - 1) >> 20); };
  return "the message to the host is too large (" + mib(bytes) + " MB; the limit is " + mib(kBridgeMessageLimit) +
         " MB)";
}

std::string bridge_unreadable_text(std::string_view reason) {
  return "the host bridge could not read the message: " + std::string(reason);
}

namespace {

// The page name of a part's id: the ASCII letters and digits before its
// first "-", or empty when it has none.
std::string_view part_page(std::string_view id) {
  const size_t dash = id.find('-');
  // A "-" first or past the 16th character names no page; the whole id is then the serial.
  if (dash == std::string_view::npos || dash == 0 || dash > kBridgePageNameChars) return {};
  for (char c : id.substr(0, dash))
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return id.substr(0, dash);
}

}  // namespace

Expected<std::optional<std::string>, std::string> BridgeParts::add(std::string text) {
  // Text not starting with "\x01", the empty text included, is a whole message and comes back as
  // it is.
  if (text.empty() || text[0] != '\x01') return std::optional<std::string>(std::move(text));
  const size_t mark = text.find_first_of(":.");
  // The first ":" or "." ends the id, so an id never contains either; past 1 + 16 + 1 + 20 = 38 it
  // is too long.
  if (mark == std::string::npos || mark > 1 + kBridgePageNameChars + 1 + kBridgePartSerialChars)
    return unexpected(std::string(kBridgeInvalidText));
  const std::string id = text.substr(1, mark - 1);
  const std::string_view page = part_page(id);
  // "ab12-7" gives page "ab12" and serial 1; "7" gives serial 1; "ab-" and an empty id give 0 and
  // are refused.
  const size_t serial = id.size() - (page.empty() ? 0 : page.size() + 1);
  if (serial == 0 || serial > kBridgePartSerialChars) return unexpected(std::string(kBridgeInvalidText));
  if (!page.empty()) {
    if (std::find(gone_.begin(), gone_.end(), page) != gone_.end()) return unexpected(std::string(kBridgeGonePageText));
    if (std::find(named_.begin(), named_.end(), page) == named_.end()) {
      // Only the latest 64 page names are kept; the oldest goes first.
      if (named_.size() == kGoneKept) named_.erase(named_.begin());
      named_.emplace_back(page);
    }
  }
  const bool last = text[mark] == '.';
  std::string& buf = pending_[id];
  // The size is checked before appending, and an oversized message's earlier parts are dropped
  // with it.
  if (buf.size() + (text.size() - mark - 1) > kBridgeMessageLimit) {
    size_t total = buf.size() + (text.size() - mark - 1);
    pending_.erase(id);
    return unexpected(bridge_too_large_text(total));
  }
  // A single-part message such as "\x01p-1.hi" skips the buffer; the entry that operator[] just
  // made is erased.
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

size_t BridgeParts::drop_all() {
  size_t bytes = 0;
  for (const auto& [id, buf] : pending_) bytes += buf.size();
  pending_.clear();
  // Pages that sent parts become gone; only the latest 64 gone names are kept.
  for (auto& page : named_) gone_.push_back(std::move(page));
  named_.clear();
  if (gone_.size() > kGoneKept) gone_.erase(gone_.begin(), gone_.end() - kGoneKept);
  return bytes;
}

Expected<BridgeCall, std::string> read_bridge_message(std::string_view text, std::string_view token) {
  // The size is checked before parsing, so an oversized message is never parsed.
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
  // A missing payload becomes an empty object; a payload of any other JSON type is kept as it is.
  if (auto p = msg->find("payload"); p != msg->end())
    call.payload = std::move(*p);
  else
    call.payload = json::Value::object();
  // Without "call" the name stays empty.
  if (auto c = msg->find("call"); c != msg->end()) {
    if (!c->is_string() || c->get_ref<const std::string&>().size() > kBridgeCallNameLimit)
      return unexpected(std::string(kBridgeInvalidText));
    call.call = std::move(c->get_ref<std::string&>());
  }
  return call;
}

bool bridge_call_name_plain(std::string_view call) {
  if (call.empty() || call.size() > kBridgeCallNameLimit) return false;
  for (char c : call)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

namespace {

// The next code point of UTF-8 `s` at `i` (advanced past it); U+FFFD for a
// byte that starts no well-formed sequence (the byte is skipped).
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return ++i, c;
  // Lead bytes: 0xc2-0xdf start 2 bytes, 0xe0-0xef 3, 0xf0-0xf4 4; 0x80-0xc1 start none.
  size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
  // The second test above takes 0xf5-0xff for 3-byte leads, so they are reset here.
  if (c >= 0xf5) len = 0;
  if (len == 0 || i + len > s.size()) return ++i, U'\uFFFD';
  // 0x7f >> len keeps the lead's payload bits: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4.
  char32_t cp = c & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return ++i, U'\uFFFD';
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below 0x800: only the first byte is skipped, and each continuation byte
  // then gives its own U+FFFD.
  if (cp < kMin[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return ++i, U'\uFFFD';
  i += len;
  return cp;
}

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

}  // namespace

std::vector<std::string> bridge_answer_scripts(std::string_view call, std::string_view text) {
  std::vector<std::string> scripts;
  // No scripts for an unfit name; the caller then sends the answer as the reply.
  if (!bridge_call_name_plain(call)) return scripts;
  const std::string head = "__QUORVANE__.part([\"" + std::string(call) + "\",\"";
  // The longest escape (a surrogate pair) and the script's end must fit.
  const size_t room = kBridgeScriptChars - 12 - 5;
  std::string script = head;
  for (size_t i = 0; i < text.size();) {
    // A full chunk ends with 0, which tells the page that more follow.
    if (script.size() >= room) {
      scripts.push_back(std::move(script.append("\",0])")));
      script = head;
    }
    // A run of characters that stand for themselves goes in at once.
    size_t run = i;
    // The run never passes the room left, so plain text alone cannot overfill a chunk.
    const size_t run_end = std::min(text.size(), i + (room - script.size()));
    while (run < run_end) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
      ++run;
    }
    if (run > i) {
      script.append(text.data() + i, run - i);
      i = run;
      continue;
    }
    // One code point adds at most 12 characters, which still fits since the script is below room.
    const char32_t cp = next_code_point(text, i);
    if (cp == '"' || cp == '\\') {
      script += '\\';
      script += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp < 0x7f) {
      script += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      append_u_escape(script, unsigned(cp));
    } else {
      // U+1F600: 0xF600 splits into high 0xd83d and low 0xde00, both in the same script.
      append_u_escape(script, unsigned(0xd800 + ((cp - 0x10000) >> 10)));
      append_u_escape(script, unsigned(0xdc00 + ((cp - 0x10000) & 0x3ff)));
    }
  }
  // The last script ends with 1; empty text still gives one script with an empty chunk.
  scripts.push_back(std::move(script.append("\",1])")));
  return scripts;
}

}  // namespace qv
