// What every AI request and tool run of the host shares: the time limits,
// where keys come from, the tool search path and the tools' working folder.
// The application registers the defaults on first use; tests register their
// own with shorter limits, fixed keys and a search path of fake tools.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/core/app_handle.hpp"
#include "base/runtime/runtime.hpp"
#include "settings/ai_settings.hpp"

namespace qv::ai {

struct AiTiming {
  // The whole HTTP exchange of one request, connect to the end of the body.
  std::chrono::milliseconds http_request{std::chrono::seconds(120)};
  // A tool run, counted from the moment its input is closed.
  std::chrono::milliseconds tool_run{std::chrono::seconds(180)};
  // Writing a tool's input: a tool that neither reads nor exits must not
  // hold a completion for ever.
  std::chrono::milliseconds tool_input{std::chrono::seconds(180)};
  // A "--version" probe of tool detection.
  std::chrono::milliseconds version_probe{std::chrono::seconds(10)};
  // Most bytes kept of a tool's standard output or standard error.
  size_t max_tool_output = size_t(64) << 20;
  // Most bytes read of a model server's answer, as of a tool's output: a
  // server that answers endlessly must not fill the memory.
  size_t max_server_answer = size_t(64) << 20;
};

struct AiServices {
  AiTiming timing;
  // The stored key of a provider, or none (every failure of the store).
  std::function<std::optional<std::string>(settings::AiProvider)> load_key;
  // Where `load_key` runs: this runtime's blocking pool (the store answers
  // over D-Bus and may hang on a locked keyring); none: the caller's thread.
  Runtime* runtime = nullptr;
  // The tool search path; none: the process-wide one.
  std::optional<std::string> search_path;
  // The tools' working folder; none: the per-user folder in the system's
  // temporary folder.
  std::optional<std::filesystem::path> work_folder;

  // The application's defaults: keys from the credential store.
  static AiServices defaults();
  std::string tool_search_path() const;
};

// The registered services, registering the defaults on first use.
std::shared_ptr<AiServices> ai_services(AppHandle& app);

// `load_key` of the provider, run where `runtime` says.
Task<std::optional<std::string>> stored_key(std::shared_ptr<const AiServices> services, settings::AiProvider provider);

}  // namespace qv::ai
