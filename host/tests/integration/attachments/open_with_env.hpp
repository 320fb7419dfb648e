// A private desktop for this test process, set up before GLib reads the
// XDG variables (it caches them once): XDG_DATA_HOME holds a desktop entry
// whose Exec is a script that records its argument, XDG_CONFIG_HOME a
// mimeapps.list that makes it the default application of the types the
// tests open, and a user-dirs.dirs whose Downloads folder is private too.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

struct OpenWithEnv {
  std::filesystem::path root;
  std::filesystem::path downloads;
  std::filesystem::path record_log;
};

const OpenWithEnv& open_with_env();

// The arguments the recording application was started with, in order.
std::vector<std::string> recorded_opens();
// Waits until the recorder has been started with `path` (at most `limit`).
bool wait_recorded(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace qv::test
