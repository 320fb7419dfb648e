// Shared pieces of the AI tests: services with short limits and fixed keys,
// fake command-line tools written into a private folder, and a wait for a
// process to be gone.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ai/services.hpp"
#include "support/test_app.hpp"

namespace qv::ai::test {

namespace fs = std::filesystem;

// Keys by provider; providers without one have none.
inline std::shared_ptr<AiServices> services_with(std::map<settings::AiProvider, std::string> keys,
                                                 const fs::path& root) {
  auto s = std::make_shared<AiServices>();
  s->load_key = [keys](settings::AiProvider p) -> std::optional<std::string> {
    auto it = keys.find(p);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  };
  s->timing.http_request = std::chrono::seconds(10);
  s->timing.tool_run = std::chrono::seconds(20);
  s->timing.tool_input = std::chrono::seconds(20);
  s->timing.version_probe = std::chrono::seconds(10);
  s->search_path = (root / "bin").string() + ":/usr/bin:/bin";
  s->work_folder = root / "work";
  fs::create_directories(root / "bin");
  return s;
}

// Writes an executable shell script `name` into `dir`.
inline fs::path write_tool(const fs::path& dir, const std::string& name, const std::string& body,
                           fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(dir);
  fs::path p = dir / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body;
  fs::permissions(p, perms);
  return p;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until no process has the id (killed and reaped); false after `limit`.
inline bool gone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until `p` exists; false after `limit`.
inline bool appears(const fs::path& p, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline pid_t read_pid(const fs::path& p) { return static_cast<pid_t>(std::stol(slurp(p))); }

}  // namespace qv::ai::test
