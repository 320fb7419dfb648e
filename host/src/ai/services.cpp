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
  if (auto s = app.state<AiServices>()) return s;
  app.states().manage(std::make_shared<AiServices>(AiServices::defaults()));
  // Whoever registered first won.
  return app.state<AiServices>();
}

}  // namespace qv::ai
