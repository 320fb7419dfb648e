// The account commands: list, add (password, Microsoft, Google), update,
// remove and re-authorise. Each adding or changing command checks first
// (IMAP login, Graph profile or Google userinfo), then stores the secret,
// then saves the list, then starts or restarts the watcher.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "state/accounts.hpp"
#include "base/core/app_handle.hpp"
#include "state/app_state.hpp"
#include "base/json/json.hpp"
#include "oauth/token_manager.hpp"

namespace qv {

namespace recent {
struct RecentAddresses;
}

// The add-account form of a password account.
struct NewPasswordAccount {
  AccountKind kind = AccountKind::Imap;
  std::optional<std::string> name;
  std::string email;
  std::string display_name;
  std::optional<std::string> username;
  std::string password;
  std::optional<ServerConfig> imap;
  std::optional<ServerConfig> smtp;
};

// The account editor's changes; an absent or null key leaves a field alone.
struct AccountChanges {
  std::optional<std::string> name;
  std::optional<std::string> display_name;
  std::optional<std::string> password;
  std::optional<std::vector<AccountAddress>> aliases;
  std::optional<std::string> default_from;
};

Expected<NewPasswordAccount, std::string> read_new_password_account(const json::Value& v);
Expected<AccountChanges, std::string> read_account_changes(const json::Value& v);

// Gmail's IMAP and SMTP servers, IMAP first.
std::pair<ServerConfig, ServerConfig> gmail_server_presets();

// Drops aliases without "@", trims, blank names become null, and keeps the
// first of several addresses equal under full Unicode lower-casing (the
// primary address counts as taken).
std::vector<AccountAddress> normalize_aliases(const std::vector<AccountAddress>& aliases,
                                              std::set<std::string> taken);

// The credential-store entry of a Google OAuth client secret: the account's
// entry name plus ":client". The secret is kept there, not in accounts.json.
std::string client_secret_entry(const std::string& account_id);
// The client secret an OAuth Gmail account signs in with: the record's own
// (older files carry one), else the stored one, else none. A blocking call.
std::optional<std::string> google_client_secret_for(
    const AccountConfig& account, const oauth::CredentialAccess& store = oauth::CredentialAccess::system());

Task<Result<json::Value>> list_accounts(std::shared_ptr<AppState> state);
Task<Result<json::Value>> add_password_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                               NewPasswordAccount input);
Task<Result<json::Value>> add_microsoft_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                std::optional<std::string> client_id,
                                                std::optional<std::string> tenant, std::optional<std::string> name);
Task<Result<json::Value>> add_google_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                             std::optional<std::string> client_id,
                                             std::optional<std::string> client_secret,
                                             std::optional<std::string> name);
Task<Result<json::Value>> update_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                         std::string account_id, AccountChanges changes);
Task<Result<json::Value>> remove_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                         std::shared_ptr<recent::RecentAddresses> recent, std::string account_id);
Task<Result<json::Value>> reauthorize_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                              std::string account_id);

}  // namespace qv

namespace qv::json {
template <>
struct FromJson<NewPasswordAccount> {
  static Expected<NewPasswordAccount, std::string> read(const Value& v) { return read_new_password_account(v); }
};
template <>
struct FromJson<AccountChanges> {
  static Expected<AccountChanges, std::string> read(const Value& v) { return read_account_changes(v); }
};
}  // namespace qv::json
