// What the attachment command tests share: a Desktop state whose Downloads
// folder is private to the test and whose reveals are recorded (opening is
// the real GIO one, caught by the recording desktop entry), and file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "attachments/desktop.hpp"
#include "open_with_env.hpp"
#include "platform/folders.hpp"
#include "platform/opener.hpp"
#include "support/test_app.hpp"

namespace qv::test {

struct RecordingDesktop {
  std::filesystem::path downloads;
  bool reveal_fails = false;
  std::mutex m;
  std::vector<std::filesystem::path> revealed;

  std::shared_ptr<attachments::Desktop> state() {
    auto d = std::make_shared<attachments::Desktop>();
    // The system's rule on a folder of the test's own: made when missing,
    // inside a home that is there.
    d->downloads = [this] { return platform::make_private_folder(downloads, downloads.parent_path()); };
    d->open = [](const std::filesystem::path& p) { return platform::open_with_default_app(p); };
    d->reveal = [this](const std::filesystem::path& p) -> Expected<void, std::string> {
      std::lock_guard g(m);
      revealed.push_back(p);
      if (reveal_fails) return unexpected(std::string("no file manager"));
      return {};
    };
    return d;
  }
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool has_exec_bit(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

// The files under the app's "attachments" cache folder: one UUID folder each.
inline std::vector<std::filesystem::path> opened_files(const std::filesystem::path& cache) {
  std::vector<std::filesystem::path> out;
  const auto root = cache / "attachments";
  if (!std::filesystem::exists(root)) return out;
  for (const auto& dir : std::filesystem::directory_iterator(root))
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) out.push_back(f.path());
  return out;
}

}  // namespace qv::test
