/*
 * Builds a throwaway desktop under the temp directory once per process and points HOME and the XDG
 * variables at it. A desktop entry and mimeapps.list route every listed type to a script that
 * appends its arguments to a log, which the tests read back with recorded_opens and wait_recorded.
 */
#include "open_with_env.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Setup {
  OpenWithEnv env;
  Setup() {
    // The process id in the name keeps concurrent test processes apart; remove_all then clears
    // anything left by an earlier process with the same id.
    env.root = fs::temp_directory_path() / ("qv-open-with-" + std::to_string(::getpid()));
    fs::remove_all(env.root);
    env.downloads = env.root / "home" / "Downloads";
    env.record_log = env.root / "opened.log";
    fs::create_directories(env.downloads);
    const fs::path script = env.root / "record.sh";
    // The script writes each argument on its own line, so the log holds one line per opened path.
    write(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + env.record_log.string() + "'; done\n");
    fs::permissions(script, fs::perms::owner_all);
    const char* types = "text/plain;text/calendar;application/pdf;application/octet-stream;image/png;inode/directory;";
    write(env.root / "data" / "applications" / "qv-recorder.desktop",
          "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + script.string() +
              " %f\nMimeType=" + types + "\n");
    std::string defaults = "[Default Applications]\n";
    std::stringstream list(types);
    // The trailing ';' of the type list yields one empty token, which is skipped.
    for (std::string t; std::getline(list, t, ';');)
      if (!t.empty()) defaults += t + "=qv-recorder.desktop\n";
    write(env.root / "config" / "mimeapps.list", defaults);
    write(env.root / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + env.downloads.string() + "\"\n");
    setenv("HOME", (env.root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (env.root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (env.root / "config").c_str(), 1);
    // No file manager on a private bus: revealing falls back to opening the folder.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(env.root, ec);
  }
};

Setup& setup() {
  // A function-local static is built on first use, and its destructor removes the whole tree at
  // process exit.
  static Setup s;
  return s;
}

// Before main: GLib must not have read the variables yet.
const bool kReady = (setup(), true);

}  // namespace

const OpenWithEnv& open_with_env() { return setup().env; }

std::vector<std::string> recorded_opens() {
  std::vector<std::string> out;
  // Before anything is opened the log does not exist yet, and the result is simply empty.
  std::ifstream in(open_with_env().record_log);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool wait_recorded(const std::string& path, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms; a zero limit returns false without reading the log.
  while (std::chrono::steady_clock::now() < end) {
    auto opened = recorded_opens();
    if (std::find(opened.begin(), opened.end(), path) != opened.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace qv::test
