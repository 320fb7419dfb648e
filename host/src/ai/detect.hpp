// Which command-line AI tools are installed, where, and which version each
// reports.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/services.hpp"
#include "base/runtime/runtime.hpp"
#include "settings/ai_settings.hpp"

namespace qv::ai {

struct DetectedAiTool {
  settings::AiProvider provider;
  std::string path;                    // valid UTF-8 (U+FFFD for the rest)
  std::optional<std::string> version;  // never empty
};
constexpr std::string_view record_name(const DetectedAiTool&) { return "DetectedAiTool"; }
template <class W>
void describe(const DetectedAiTool& t, W& w) {
  w.member("provider", t.provider);
  w.member("path", t.path);
  w.member("version", t.version);
}

// Claude Code, Codex and Gemini CLI, in that order, each when found, each
// probed with "--version" one after the other.
Task<std::vector<DetectedAiTool>> detect_ai_tools(std::shared_ptr<const AiServices> services);

// The version a tool reports; none when it cannot be started, fails to be
// read, or has not finished within the probe's limit (it is left running).
Task<std::optional<std::string>> tool_version(std::shared_ptr<const AiServices> services, std::string path);

}  // namespace qv::ai
