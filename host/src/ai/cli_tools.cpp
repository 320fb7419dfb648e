#include "ai/cli_tools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/folders.hpp"

namespace qv::ai {
namespace {

// Where the tools' installers put them under the home folder.
constexpr std::string_view kHomeFolders[] = {
    ".local/bin", ".claude/local", ".npm-global/bin", ".bun/bin", ".volta/bin", "AppData/Roaming/npm",
};

// The components of a folder, without empty and "." ones: "/a//b/./" and
// "/a/b" are the same folder. ".." stays (it may pass a link).
std::vector<std::string_view> components(std::string_view folder) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= folder.size()) {
    size_t slash = folder.find('/', i);
    if (slash == std::string_view::npos) slash = folder.size();
    std::string_view c = folder.substr(i, slash - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = slash + 1;
  }
  return out;
}

std::string join(std::string_view folder, std::string_view rest) {
  if (folder.empty()) return std::string(rest);
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string_view cli_tool_name(settings::AiProvider p) {
  switch (p) {
    case settings::AiProvider::ClaudeCode:
      return "claude";
    case settings::AiProvider::Codex:
      return "codex";
    case settings::AiProvider::GeminiCli:
      return "gemini";
    default:
      return "";
  }
}

std::string build_cli_search_path(const std::optional<std::string>& home, const std::optional<std::string>& path) {
  std::vector<std::string> folders;
  if (home)
    for (auto f : kHomeFolders) folders.push_back(join(*home, f));
  folders.emplace_back("/opt/homebrew/bin");
  folders.emplace_back("/usr/local/bin");
  if (path) {
    for (auto& entry : split_search_path(*path)) folders.push_back(entry);
    // An empty PATH, or one ending in ":", names the current folder too;
    // split_search_path keeps such entries and the filter below drops them.
  }

  std::vector<std::vector<std::string_view>> seen;
  std::string out;
  for (const auto& f : folders) {
    // Tools are only ever taken from absolute folders: an empty or relative
    // entry would run whatever lies in the host's current folder. A ":"
    // cannot be written into a PATH value at all.
    if (f.empty() || f[0] != '/' || f.find(':') != std::string::npos) continue;
    auto c = components(f);
    bool dup = false;
    for (auto& s : seen) dup = dup || s == c;
    if (dup) continue;
    seen.push_back(std::move(c));
    if (!out.empty()) out += ':';
    out += f;
  }
  return out;
}

const std::string& cli_search_path() {
  // Built once; a changed HOME or PATH is seen after a restart.
  static const std::string path = [] {
    std::optional<std::string> home;
    if (auto h = platform::home_dir()) home = h->string();
    return build_cli_search_path(home, env("PATH"));
  }();
  return path;
}

std::vector<std::string> split_search_path(std::string_view search_path) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t colon = search_path.find(':', i);
    if (colon == std::string_view::npos) {
      out.emplace_back(search_path.substr(i));
      return out;
    }
    out.emplace_back(search_path.substr(i, colon - i));
    i = colon + 1;
  }
}

std::optional<std::filesystem::path> find_tool_in_dir(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  std::string p = join(folder, name);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(p.c_str(), X_OK) != 0) return std::nullopt;
  return std::filesystem::path(p);
}

std::optional<std::filesystem::path> find_cli_tool(std::string_view name, std::string_view search_path) {
  for (const auto& folder : split_search_path(search_path))
    if (auto p = find_tool_in_dir(folder, name)) return p;
  return std::nullopt;
}

}  // namespace qv::ai
