// AI settings (ai.json) and the names of the providers' key entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/describe.hpp"
#include "base/json/json.hpp"

namespace qv::settings {

enum class AiProvider {
  Anthropic = 0,
  OpenAi = 1,
  Gemini = 2,
  OpenAiCompatible = 3,
  Ollama = 4,
  ClaudeCode = 5,
  Codex = 6,
  GeminiCli = 7,
};
inline constexpr int kProviderCount = 8;

// HTTP providers have ordinals 0 to 4; the others are command-line tools.
inline bool is_http_provider(AiProvider p) { return static_cast<int>(p) <= 4; }

std::string_view ai_provider_name(AiProvider p);
std::optional<AiProvider> ai_provider_from_name(std::string_view name);
inline std::string_view wire_name(AiProvider p) { return ai_provider_name(p); }
// "ai:" followed by the provider's name.
std::string ai_key_entry_name(AiProvider p);

struct AiSettings {
  std::optional<AiProvider> provider;
  std::string model;
  std::string base_url;
};

// The record of ai.json, also the answer of get_ai_settings.
constexpr std::string_view record_name(const AiSettings&) { return "AiSettings"; }
template <class W>
void describe(const AiSettings& s, W& w) {
  w.member("provider", s.provider);
  w.member("model", s.model);
  w.member("baseUrl", s.base_url);
}

// Reads a provider from a command argument: its name as a string, or an
// object whose only key is the name with a null value. Null fails.
Expected<AiProvider, std::string> deserialize_ai_provider(const json::Value& v);
// Reads settings from a command argument (object or array form).
Expected<AiSettings, std::string> deserialize_ai_settings(const json::Value& v);

Result<std::filesystem::path> ai_settings_path(const AppHandle& app);
// A missing, unreadable or malformed ai.json gives the defaults.
Result<AiSettings> load_ai_settings(const AppHandle& app);
Result<void> save_ai_settings(const AppHandle& app, const AiSettings& s);

// The provider's API key in the keyring: whether one is stored; storing
// one (trimmed; an empty key fails with "Enter an API key"); removing it
// (a key that stays, the keyring being locked, fails with the store's
// reason). Each may block on the Secret Service.
bool ai_has_key(AiProvider p);
Result<void> set_ai_key(AiProvider p, const std::string& key);
Result<void> delete_ai_key(AiProvider p);

}  // namespace qv::settings

namespace qv::json {
template <>
struct FromJson<settings::AiProvider> {
  static Expected<settings::AiProvider, std::string> read(const Value& v) {
    return settings::deserialize_ai_provider(v);
  }
};
}  // namespace qv::json
