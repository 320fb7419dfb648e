#include "ai/reply_text.hpp"

#include <initializer_list>
#include <string>
#include <variant>

namespace qv::ai {
namespace {

using Step = std::variant<const char*, size_t>;

// Follows object members and array elements; null when a step is missing.
const json::Value* at(const json::Value& v, std::initializer_list<Step> path) {
  const json::Value* cur = &v;
  for (const Step& s : path) {
    if (auto* key = std::get_if<const char*>(&s)) {
      if (!cur->is_object()) return nullptr;
      auto it = cur->find(*key);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else {
      // A JSON pointer's "0" selects the first element of an array and the
      // member named "0" of an object (RFC 6901, section 4).
      size_t i = std::get<size_t>(s);
      if (cur->is_object()) {
        auto it = cur->find(std::to_string(i));
        if (it == cur->end()) return nullptr;
        cur = &*it;
        continue;
      }
      if (!cur->is_array() || i >= cur->size()) return nullptr;
      cur = &(*cur)[i];
    }
  }
  return cur;
}

std::optional<std::string> string_at(const json::Value& v, std::initializer_list<Step> path) {
  const json::Value* p = at(v, path);
  if (!p || !p->is_string()) return std::nullopt;
  return p->get<std::string>();
}

// The string "text" members of an array's elements, in order, with no
// separator; other elements are skipped. Present even when empty.
std::optional<std::string> joined_texts(const json::Value* parts) {
  if (!parts || !parts->is_array()) return std::nullopt;
  std::string out;
  for (const auto& e : *parts) {
    if (!e.is_object()) continue;
    auto it = e.find("text");
    if (it != e.end() && it->is_string()) out += it->get_ref<const std::string&>();
  }
  return out;
}

}  // namespace

std::optional<std::string> anthropic_reply_text(const json::Value& reply) {
  return joined_texts(at(reply, {"content"}));
}

std::optional<std::string> openai_reply_text(const json::Value& reply) {
  return string_at(reply, {"choices", size_t(0), "message", "content"});
}

std::optional<std::string> gemini_reply_text(const json::Value& reply) {
  return joined_texts(at(reply, {"candidates", size_t(0), "content", "parts"}));
}

std::optional<std::string> ollama_reply_text(const json::Value& reply) {
  return string_at(reply, {"message", "content"});
}

}  // namespace qv::ai
