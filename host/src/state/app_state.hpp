// AppState: the application's shared state. The account list and the map of
// live providers each live behind their own async reader-writer lock; where
// both are taken, the account list's lock comes first.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/sync.hpp"
#include "providers/registry.hpp"
#include "state/accounts.hpp"
#include "state/prepared_answers.hpp"

namespace qv {

// Account id -> the live backend of the account (IMAP or Graph, defined by
// the providers area), with its count of removals.
using ProviderMap = providers::ProviderTable;

struct AppState {
  std::filesystem::path accounts_path;   // accounts.json in the configuration folder
  std::filesystem::path mailboxes_root;  // "mailboxes" in the cache folder, created on first write
  RwCell<std::vector<AccountConfig>> account_list;
  // Whether accounts.json read at start. When it did not, the list is what
  // this run knows, not what the person has: an account it does not name
  // may still be theirs, so nothing is removed for not being listed
  // (account_gone).
  bool list_read = true;
  RwCell<ProviderMap> providers;
  // The cached answers read ahead at start-up (see prepared_answers.hpp).
  PreparedAnswers prepared;

  AppState() = default;
  AppState(std::filesystem::path accounts, std::filesystem::path mailboxes,
           std::vector<AccountConfig> accounts_list = {})
      : accounts_path(std::move(accounts)),
        mailboxes_root(std::move(mailboxes)),
        account_list(std::move(accounts_list)) {}

  // Forgets the account's live provider, so the next operation builds a new
  // one from the current record. Operations that hold the old one finish with it.
  Task<void> drop_provider(const std::string& account_id) {
    auto guard = co_await providers.lock().write();
    // Counted also when there is no entry: a look-up may be building one
    // from the record as it was before.
    ++providers.value().removals;
    providers.value().erase(account_id);
  }
};

// The state a start begins with: the list accounts.json holds (empty when
// it is missing or did not read), and whether it read.
inline std::shared_ptr<AppState> started_state(const std::filesystem::path& accounts_path,
                                               const std::filesystem::path& mailboxes_root) {
  std::optional<std::vector<AccountConfig>> read = read_accounts(accounts_path);
  const bool list_read = read.has_value();
  auto state =
      std::make_shared<AppState>(accounts_path, mailboxes_root, std::move(read).value_or(std::vector<AccountConfig>{}));
  state->list_read = list_read;
  return state;
}

}  // namespace qv
