// The model names a provider offers, for the model setting's choices.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/services.hpp"
#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "settings/ai_settings.hpp"

namespace qv::ai {

// One GET of the provider's model list (nothing for a command-line
// provider); the names filtered, sorted by bytes and each once.
Task<Result<std::vector<std::string>>> list_ai_models(std::shared_ptr<const AiServices> services,
                                                      settings::AiProvider provider, std::string base_url,
                                                      std::optional<std::string> api_key);

// The names of a model-list answer, before sorting.
std::vector<std::string> model_names(settings::AiProvider provider, const json::Value& reply);

}  // namespace qv::ai
