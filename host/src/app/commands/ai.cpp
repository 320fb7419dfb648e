/*
 * Builds the table of AI commands: settings, provider keys, tool detection, model listing, a
 * connection test and text completion. Settings are read and saved on the main thread, and the key
 * commands run on the blocking pool. The other four run as tasks that get the app's AI services
 * and await the AI area's calls.
 */
#include "ai/completion.hpp"
#include "ai/detect.hpp"
#include "ai/models.hpp"
#include "ai/services.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "settings/ai_settings.hpp"

namespace qv::json {
// Lets Arg<AiSettings> and Opt<AiSettings> rows read settings through the settings area's own
// deserializer.
template <>
struct FromJson<settings::AiSettings> {
  static Expected<settings::AiSettings, std::string> read(const Value& v) {
    return settings::deserialize_ai_settings(v);
  }
};
}  // namespace qv::json

namespace qv::commands {
using namespace qv::cmd;
using settings::AiProvider;
using settings::AiSettings;

namespace {

// The trial prompt of test_ai.
constexpr const char* kTestPrompt = "Reply with exactly the word: ready";

// system is optional and is passed on as none when the page sends none or null.
Task<Result<std::string>> ai_complete(std::shared_ptr<AppHandle> app, std::string prompt,
                                      std::optional<std::string> system) {
  // Saved settings are loaded on each call; if loading fails, the task ends with that error before
  // any service is asked.
  QV_CO_TRY(AiSettings settings, settings::load_ai_settings(*app));
  std::shared_ptr<const ai::AiServices> services = ai::ai_services(*app);
  co_return co_await ai::complete_text(services, std::move(settings), std::move(system), std::move(prompt));
}

Task<Result<std::string>> test_ai(std::shared_ptr<AppHandle> app, std::optional<AiSettings> passed) {
  AiSettings settings;
  // Settings passed by the page are used as given and nothing is loaded; without them, the saved
  // ones are loaded.
  if (passed) {
    settings = std::move(*passed);
  } else {
    QV_CO_TRY(settings, settings::load_ai_settings(*app));
  }
  std::shared_ptr<const ai::AiServices> services = ai::ai_services(*app);
  // Arguments are made before the co_await: GCC 12 destroys temporaries
  // converted inside a co_await expression twice.
  std::optional<std::string> no_system;
  // The test sends the fixed prompt with no system prompt, so its outcome depends only on the
  // settings.
  std::string prompt = kTestPrompt;
  co_return co_await ai::complete_text(services, std::move(settings), std::move(no_system), std::move(prompt));
}

Task<Result<std::vector<std::string>>> list_ai_models(std::shared_ptr<AppHandle> app, AiProvider provider,
                                                      std::string base_url, std::optional<std::string> api_key) {
  // Provider, base URL and key all come from the arguments, not from the saved settings.
  std::shared_ptr<const ai::AiServices> services = ai::ai_services(*app);
  co_return co_await ai::list_ai_models(services, provider, std::move(base_url), std::move(api_key));
}

// Takes only the handle; detection needs no settings or arguments.
Task<Result<std::vector<ai::DetectedAiTool>>> detect_ai_tools(std::shared_ptr<AppHandle> app) {
  std::shared_ptr<const ai::AiServices> services = ai::ai_services(*app);
  co_return co_await ai::detect_ai_tools(services);
}

// The key commands' bodies: each one call to the Secret Service, which
// answers over D-Bus; their rows run them on the blocking pool, so a locked
// or slow keyring never freezes the window.
Result<bool> ai_has_key(AiProvider provider) { return settings::ai_has_key(provider); }

Result<void> set_ai_key(AiProvider provider, const std::string& key) { return settings::set_ai_key(provider, key); }

Result<void> delete_ai_key(AiProvider provider) { return settings::delete_ai_key(provider); }

// Runs on the main thread, like save_ai_settings below.
Result<AiSettings> get_ai_settings(const std::shared_ptr<AppHandle>& app) { return settings::load_ai_settings(*app); }

Result<void> save_ai_settings(const std::shared_ptr<AppHandle>& app, const AiSettings& s) {
  return settings::save_ai_settings(*app, s);
}

}  // namespace

std::vector<CommandEntry> ai_commands() {
  return {
      on_main("get_ai_settings", get_ai_settings, Handle{}),
      on_main("save_ai_settings", save_ai_settings, Handle{}, Arg<AiSettings>{"settings"}),
      on_blocking_pool("ai_has_key", ai_has_key, Arg<AiProvider>{"provider"}),
      on_blocking_pool("set_ai_key", set_ai_key, Arg<AiProvider>{"provider"}, Arg<std::string>{"key"}),
      on_blocking_pool("delete_ai_key", delete_ai_key, Arg<AiProvider>{"provider"}),
      task("detect_ai_tools", detect_ai_tools, Handle{}),
      task("list_ai_models", list_ai_models, Handle{}, Arg<AiProvider>{"provider"}, Arg<std::string>{"baseUrl"},
           Opt<std::string>{"apiKey"}),
      task("test_ai", test_ai, Handle{}, Opt<AiSettings>{"settings"}),
      task("ai_complete", ai_complete, Handle{}, Arg<std::string>{"prompt"}, Opt<std::string>{"system"}),
  };
}

}  // namespace qv::commands
