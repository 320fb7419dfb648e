#include "platform/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace qv::platform {
namespace fs = std::filesystem;

namespace {
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// XDG variables must hold absolute paths; relative ones are ignored.
const char* abs_env(const char* name) {
  const char* v = env(name);
  return (v && v[0] == '/') ? v : nullptr;
}

// An XDG base folder: the variable's path, else the home folder's `fallback`.
Expected<fs::path, std::string> xdg_base(const char* variable, const char* fallback) {
  if (const char* x = abs_env(variable)) return fs::path(x);
  auto h = home_dir();
  if (!h) return unexpected(std::string("unknown path"));
  return *h / fallback;
}
}  // namespace

Expected<fs::path, std::string> home_dir() {
  if (const char* h = abs_env("HOME")) return fs::path(h);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return unexpected(std::string("unknown path"));
}

Expected<fs::path, std::string> config_dir() {
  QV_TRY(fs::path base, xdg_base("XDG_CONFIG_HOME", ".config"));
  return base / kAppIdentifier;
}

Expected<fs::path, std::string> cache_dir() {
  QV_TRY(fs::path base, xdg_base("XDG_CACHE_HOME", ".cache"));
  return base / kAppIdentifier;
}

Expected<fs::path, std::string> download_dir() {
  auto h = home_dir();
  if (!h) return unexpected(std::string("unknown path"));
  // user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
  const char* xdg = abs_env("XDG_CONFIG_HOME");
  std::ifstream in((xdg ? fs::path(xdg) : *h / ".config") / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string v = line.substr(key.size(), line.size() - key.size() - 1);
    if (v.rfind("$HOME", 0) == 0) return *h / fs::path(v.substr(5)).relative_path();
    if (!v.empty() && v[0] == '/') return fs::path(v);
  }
  return *h / "Downloads";
}

Expected<fs::path, std::string> make_private_folder(const fs::path& folder, const fs::path& home) {
  const std::string unknown = "unknown path";
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  // A home that is not there is not made up: that is no fresh home but a lost one.
  if (!fs::is_directory(home, ec)) return unexpected(unknown);
  // The missing folders from the outermost in; one that appeared meanwhile
  // (another program making it too) is as good as made.
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    if (p == p.parent_path()) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return unexpected(unknown);
  if (!fs::is_directory(folder, ec)) return unexpected(unknown);
  return folder;
}

Expected<fs::path, std::string> ready_download_dir() {
  auto h = home_dir();
  if (!h) return unexpected(std::string("unknown path"));
  QV_TRY(fs::path dir, download_dir());
  return make_private_folder(dir, *h);
}

fs::path temp_dir() {
  if (const char* t = abs_env("TMPDIR")) return fs::path(t);
  return fs::path("/tmp");
}

}  // namespace qv::platform
