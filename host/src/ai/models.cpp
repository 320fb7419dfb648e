/*
 * Fetches the model list of an AI provider and turns its JSON answer into the names offered for
 * the model setting. list_ai_models settles the key (the given one trimmed, else the stored one)
 * and the server address, builds one GET with that provider's path and key header, and sends it
 * through send_ai_request. model_names then picks the provider's list member and each entry's
 * name, and for OpenAI drops the kinds that cannot write text. The caller's list is sorted and
 * holds each name once.
 */
#include "ai/models.hpp"

#include <algorithm>

#include "ai/exchange.hpp"
#include "base/util/text.hpp"

namespace qv::ai {
namespace {

// Models of the OpenAI list that cannot write text.
constexpr std::string_view kExcludedOpenAiWords[] = {"embedding",  "whisper",    "tts",  "dall-e",
                                                     "moderation", "transcribe", "image"};

// None when the entry is no object, or the member is missing or no string.
std::optional<std::string> string_member(const json::Value& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A Gemini entry that can generate content: its name without every leading
// "models/".
std::optional<std::string> gemini_model_name(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto methods = entry.find("supportedGenerationMethods");
  if (methods == entry.end() || !methods->is_array()) return std::nullopt;
  bool generates = std::any_of(methods->begin(), methods->end(), [](const json::Value& m) {
    return m.is_string() && m.get_ref<const std::string&>() == "generateContent";
  });
  if (!generates) return std::nullopt;
  auto name = string_member(entry, "name");
  if (!name) return std::nullopt;
  std::string_view n = *name;
  while (n.substr(0, 7) == "models/") n.remove_prefix(7);
  return std::string(n);
}

}  // namespace

std::vector<std::string> model_names(settings::AiProvider provider, const json::Value& reply) {
  // Gemini and Ollama list under "models"; OpenAI, Anthropic and compatible servers under "data".
  const char* field =
      (provider == settings::AiProvider::Gemini || provider == settings::AiProvider::Ollama) ? "models" : "data";
  std::vector<std::string> names;
  if (!reply.is_object()) return names;
  auto list = reply.find(field);
  if (list == reply.end() || !list->is_array()) return names;
  for (const auto& entry : *list) {
    std::optional<std::string> name;
    if (provider == settings::AiProvider::Gemini)
      name = gemini_model_name(entry);
    else if (provider == settings::AiProvider::Ollama)
      name = string_member(entry, "name");
    else
      name = string_member(entry, "id");
    // Entries without a usable name are skipped, not reported.
    if (name) names.push_back(std::move(*name));
  }
  // A substring match with case kept: "text-embedding-3-small" contains "embedding" and is
  // dropped, while "Embedding-X" stays.
  if (provider == settings::AiProvider::OpenAi) {
    std::erase_if(names, [](const std::string& n) {
      return std::any_of(std::begin(kExcludedOpenAiWords), std::end(kExcludedOpenAiWords),
                         [&](std::string_view w) { return n.find(w) != std::string::npos; });
    });
  }
  return names;
}

Task<Result<std::vector<std::string>>> list_ai_models(std::shared_ptr<const AiServices> services,
                                                      settings::AiProvider provider, std::string base_url,
                                                      std::optional<std::string> api_key) {
  std::optional<std::string> key;
  if (api_key) {
    // A key of only white space counts as none, so the stored key is used.
    std::string_view given = text::trim_unicode_ws(*api_key);
    if (!given.empty()) key = std::string(given);
  }
  if (!key) key = co_await stored_key(services, provider);
  // A bad address fails here, before any missing key is reported.
  QV_CO_TRY(std::string base, ai_base_url(provider, base_url));
  // Ollama and OpenAI-compatible servers may be asked without a key.
  if (!key && (provider == settings::AiProvider::Anthropic || provider == settings::AiProvider::OpenAi ||
               provider == settings::AiProvider::Gemini))
    co_return fail_plain("Enter an API key");
  auto ex = co_await asio::this_coro::executor;
  auto client = ai_http_client(ex, services->timing.http_request);
  // A command-line provider has no list to fetch: the answer is an empty list, not a failure.
  if (!settings::is_http_provider(provider)) co_return std::vector<std::string>{};

  AiRequest req;
  req.http.method = "GET";
  switch (provider) {
    case settings::AiProvider::Anthropic:
      req.http.url = base + "/models?limit=1000";
      anthropic_headers(req, key);
      break;
    case settings::AiProvider::Gemini:
      req.http.url = base + "/models?pageSize=1000";
      gemini_headers(req, key ? *key : std::string());
      break;
    case settings::AiProvider::Ollama:
      req.http.url = base + "/api/tags";
      break;
    default:  // openai, openai-compatible
      req.http.url = base + "/models";
      // Without a key, a compatible server gets no Authorization header at all.
      if (key) bearer_auth(req, *key);
      break;
  }
  auto answer = co_await send_ai_request(client, std::move(req), base, services->timing.http_request,
                                         services->timing.max_server_answer);
  if (!answer) co_return fail(std::move(answer).error());
  std::vector<std::string> names = model_names(provider, *answer);
  // Sorting by bytes puts equal names side by side, so unique then removes every duplicate.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  co_return names;
}

}  // namespace qv::ai
