/*
 * Maps each AI provider to its wire name and back, reads a provider or the AI settings from JSON
 * in either of two shapes, loads and saves ai.json through the shared settings-file helpers, and
 * keeps each provider's API key in the platform keyring. kNames is indexed by the enum's ordinal,
 * so the enum, kProviderCount and the array must stay in the same order and length.
 */
#include "settings/ai_settings.hpp"

#include <array>

#include "base/util/text.hpp"
#include "platform/credential_store.hpp"
#include "settings/settings_file.hpp"

namespace qv::settings {
namespace {

// Position i is the name of the provider whose ordinal is i; a new provider also needs its name in
// unknown_variant's message.
constexpr std::array<std::string_view, kProviderCount> kNames = {
    "anthropic", "openai", "gemini", "openai-compatible", "ollama", "claude-code", "codex", "gemini-cli"};

// The offending name goes through text::clip before it enters the message; the list of expected
// names is fixed text.
std::string unknown_variant(std::string_view name) {
  return "unknown variant `" + text::clip(name) +
         "`, expected one of `anthropic`, `openai`, `gemini`, `openai-compatible`, `ollama`, `claude-code`, "
         "`codex`, `gemini-cli`";
}

}  // namespace

// p must be one of the enumerators: its ordinal indexes the array without a check.
std::string_view ai_provider_name(AiProvider p) { return kNames[static_cast<size_t>(p)]; }

// Exact, case-sensitive match by linear search: "ollama" gives Ollama, "Ollama" gives none.
std::optional<AiProvider> ai_provider_from_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<AiProvider>(i);
  return std::nullopt;
}

// For example, OpenAiCompatible gives "ai:openai-compatible".
std::string ai_key_entry_name(AiProvider p) { return "ai:" + std::string(ai_provider_name(p)); }

Expected<AiProvider, std::string> deserialize_ai_provider(const json::Value& v) {
  if (v.is_string()) {
    auto p = ai_provider_from_name(v.get_ref<const std::string&>());
    if (!p) return unexpected(unknown_variant(v.get_ref<const std::string&>()));
    return *p;
  }
  // The object form carries the name as its only key with a null value: {"codex": null} reads as
  // Codex, {"codex": 1} fails as not unit, and two keys fail before any name is checked.
  if (v.is_object()) {
    if (v.size() != 1) return unexpected(std::string("invalid value: map, expected map with a single key"));
    auto it = v.begin();
    auto p = ai_provider_from_name(it.key());
    if (!p) return unexpected(unknown_variant(it.key()));
    if (!it.value().is_null()) return unexpected(json::invalid_type(it.value(), "unit"));
    return *p;
  }
  return unexpected(json::invalid_type(v, "string or map"));
}

Expected<AiSettings, std::string> deserialize_ai_settings(const json::Value& v) {
  AiSettings s;
  // Keys other than the three are skipped, and a missing key leaves that field at its default.
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& k = it.key();
      if (k == "provider") {
        QV_TRY(s.provider, json::read<std::optional<AiProvider>>(it.value()));
      } else if (k == "model") {
        QV_TRY(s.model, json::read<std::string>(it.value()));
      } else if (k == "baseUrl") {
        QV_TRY(s.base_url, json::read<std::string>(it.value()));
      }
    }
    return s;
  }
  // Positional form [provider, model, baseUrl], shorter allowed: ["openai", "gpt"] sets two fields
  // and leaves base_url empty; four elements fail.
  if (v.is_array()) {
    if (v.size() > 3)
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    if (v.size() > 0) {
      QV_TRY(s.provider, json::read<std::optional<AiProvider>>(v[0]));
    }
    if (v.size() > 1) {
      QV_TRY(s.model, json::read<std::string>(v[1]));
    }
    if (v.size() > 2) {
      QV_TRY(s.base_url, json::read<std::string>(v[2]));
    }
    return s;
  }
  return unexpected(json::invalid_type(v, "struct AiSettings"));
}

Result<std::filesystem::path> ai_settings_path(const AppHandle& app) { return settings_file_path(app, "ai.json"); }

Result<AiSettings> load_ai_settings(const AppHandle& app) {
  QV_TRY(auto path, ai_settings_path(app));
  return read_settings_record<AiSettings>(path, deserialize_ai_settings);
}

Result<void> save_ai_settings(const AppHandle& app, const AiSettings& s) {
  QV_TRY(auto path, ai_settings_path(app));
  // The reads check lets the save set aside an existing ai.json that does not read back as
  // settings rather than overwrite it.
  return save_settings_file(path, json::to_value(s), reads_as(deserialize_ai_settings));
}

// Only whether the lookup succeeded counts; any failure to get the entry reads as no key.
bool ai_has_key(AiProvider p) { return static_cast<bool>(platform::keyring_get(ai_key_entry_name(p))); }

Result<void> set_ai_key(AiProvider p, const std::string& key) {
  // The stored key is the trimmed view, so "  abc  " is stored as "abc", and a key of only
  // whitespace fails.
  std::string_view trimmed = text::trim_unicode_ws(key);
  if (trimmed.empty()) return fail_plain("Enter an API key");
  return platform::keyring_set(ai_key_entry_name(p), trimmed);
}

Result<void> delete_ai_key(AiProvider p) { return platform::delete_credential(ai_key_entry_name(p)); }

}  // namespace qv::settings
