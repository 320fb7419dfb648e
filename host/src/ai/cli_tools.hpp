// Where the command-line AI tools are looked for: the tool search path,
// built once per process from the home folder, two fixed folders and PATH,
// and the lookup of a tool's file in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ai_settings.hpp"

namespace qv::ai {

// "claude", "codex" or "gemini"; empty for the HTTP providers.
std::string_view cli_tool_name(settings::AiProvider p);

// The search path from a home folder and a PATH value (either may be
// unset): the tools' usual install folders under home, "/opt/homebrew/bin",
// "/usr/local/bin", then PATH's entries; only absolute folders, each once,
// joined with ":".
std::string build_cli_search_path(const std::optional<std::string>& home, const std::optional<std::string>& path);

// The process's search path: built from HOME (else the passwd entry) and
// PATH on the first call, the same text for the life of the process.
const std::string& cli_search_path();

// The folders of a search path, in order.
std::vector<std::string> split_search_path(std::string_view search_path);

// `folder`/`name` when that is an executable file (links followed).
std::optional<std::filesystem::path> find_tool_in_dir(const std::string& folder, std::string_view name);

// The first folder of the search path that holds the tool.
std::optional<std::filesystem::path> find_cli_tool(std::string_view name, std::string_view search_path);

}  // namespace qv::ai
