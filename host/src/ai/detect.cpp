#include "ai/detect.hpp"

#include "ai/cli_reply.hpp"
#include "ai/cli_tools.hpp"
#include "base/util/text.hpp"
#include "platform/process.hpp"

namespace qv::ai {

Task<std::optional<std::string>> tool_version(std::shared_ptr<const AiServices> services, std::string path) {
  platform::ProcessSpec spec;
  spec.program = path;
  spec.args = {"--version"};
  spec.env = {{"PATH", services->tool_search_path()}};
  spec.in = platform::Stdio::Null;
  // A probe that runs out of time is given up, not ended: the tool runs on
  // by itself (and is reaped when it exits).
  spec.kill_on_drop = false;
  auto ex = co_await asio::this_coro::executor;
  auto child = platform::ChildProcess::spawn(ex, spec);
  if (!child) co_return std::nullopt;
  platform::RunLimits limits{std::chrono::milliseconds(0), services->timing.version_probe,
                             services->timing.max_tool_output};
  std::string no_input;  // (made outside the co_await expression: GCC 12 temporaries)
  auto run = co_await (*child)->communicate(std::move(no_input), limits);
  if (!run) co_return std::nullopt;
  co_return version_line(text::to_valid_utf8(run->out));
}

Task<std::vector<DetectedAiTool>> detect_ai_tools(std::shared_ptr<const AiServices> services) {
  std::vector<DetectedAiTool> found;
  const std::string search_path = services->tool_search_path();
  for (settings::AiProvider p :
       {settings::AiProvider::ClaudeCode, settings::AiProvider::Codex, settings::AiProvider::GeminiCli}) {
    auto file = find_cli_tool(cli_tool_name(p), search_path);
    if (!file) continue;
    std::string path = file->string();
    auto version = co_await tool_version(services, path);
    found.push_back(DetectedAiTool{p, text::to_valid_utf8(path), std::move(version)});
  }
  co_return found;
}

}  // namespace qv::ai
