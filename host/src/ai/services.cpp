/*
 * Builds the AI services an application shares, registers them once per application, and loads
 * stored keys through them. The default services read keys from the credential store. The
 * application's runtime is recorded so that a key is loaded on its blocking pool.
 */
#include "ai/services.hpp"

#include "ai/cli_tools.hpp"
#include "ai/exchange.hpp"

namespace qv::ai {

AiServices AiServices::defaults() {
  AiServices s;
  s.load_key = load_ai_key;
  return s;
}

std::string AiServices::tool_search_path() const { return search_path ? *search_path : cli_search_path(); }

std::shared_ptr<AiServices> ai_services(AppHandle& app) {
  // Services already registered, whether defaults or a test's own, are returned unchanged.
  if (auto s = app.state<AiServices>()) return s;
  auto made = std::make_shared<AiServices>(AiServices::defaults());
  made->runtime = &app.runtime();
  app.states().manage(std::move(made));
  // Whoever registered first won.
  return app.state<AiServices>();
}

Task<std::optional<std::string>> stored_key(std::shared_ptr<const AiServices> services, settings::AiProvider provider) {
  if (!services->load_key) co_return std::nullopt;
  // The lambda holds its own reference to the services, so they outlive a load still running on
  // the pool.
  auto load = [services, provider] { return services->load_key(provider); };
  if (!services->runtime) co_return load();
  co_return co_await services->runtime->run_blocking(std::move(load));
}

}  // namespace qv::ai
