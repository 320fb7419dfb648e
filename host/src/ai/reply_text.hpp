// The reply text in each model server's answer.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.hpp"

namespace qv::ai {

// Anthropic: the "text" members of the "content" array, joined.
std::optional<std::string> anthropic_reply_text(const json::Value& reply);
// OpenAI and compatible servers: the string at /choices/0/message/content.
std::optional<std::string> openai_reply_text(const json::Value& reply);
// Gemini: the "text" members of /candidates/0/content/parts, joined.
std::optional<std::string> gemini_reply_text(const json::Value& reply);
// Ollama: the string at /message/content.
std::optional<std::string> ollama_reply_text(const json::Value& reply);

}  // namespace qv::ai
