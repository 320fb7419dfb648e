// One completion: settings, an optional system text and a prompt in, the
// model's reply text or one failure out, through a model server's HTTP
// interface or a command-line tool run as a child process.
#pragma once

#include <filesystem>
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

Task<Result<std::string>> complete_text(std::shared_ptr<const AiServices> services, settings::AiSettings settings,
                                        std::optional<std::string> system, std::string prompt);

// The command-line route, with the trimmed model.
Task<Result<std::string>> run_cli_tool(std::shared_ptr<const AiServices> services, settings::AiProvider provider,
                                       std::string model, std::optional<std::string> system, std::string prompt);

// The completion request of an HTTP provider: URL path after the base
// address, and the JSON body with its keys in ascending order.
// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct CompletionRequest {  // NOLINT(bugprone-exception-escape)
  std::string path;
  json::Value body;
};
CompletionRequest completion_request(settings::AiProvider p, const std::string& model,
                                     const std::optional<std::string>& system, const std::string& prompt);

// A tool's arguments and its standard input.
std::vector<std::string> cli_tool_args(settings::AiProvider p, const std::string& model, const std::string& reply_file);
std::string cli_tool_input(const std::optional<std::string>& system, const std::string& prompt);

// The tools' working folder: "quorvane-ai-{uid}" in the system's temporary
// folder. Another user can create a folder of that name there before us, so
// it must be ours, a real folder and private.
std::filesystem::path default_work_folder();
Expected<void, IoError> ensure_private_folder(const std::filesystem::path& dir);

}  // namespace qv::ai
