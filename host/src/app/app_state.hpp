// AppState: the application's shared state. It grows with the accounts and
// provider areas; every list lives behind its own async reader-writer lock.
#pragma once

#include <filesystem>

namespace qv {

struct AppState {
  std::filesystem::path accounts_path;   // accounts.json in the configuration folder
  std::filesystem::path mailboxes_root;  // "mailboxes" in the cache folder, created on first write
};

}  // namespace qv
