// Managing the accounts: list, add (password, Microsoft, Google), update,
// remove and re-authorise. Each add or change checks first
// (IMAP login, Graph profile or Google userinfo), then stores the secret,
// then saves the list (and tells every window), then starts or restarts the
// watcher. An add records itself as in progress before it stores a secret
// (adds_in_progress.hpp), so that one cut off before its account is listed
// leaves nothing behind past the next start.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core/app_handle.hpp"
#include "oauth/token_manager.hpp"
#include "state/accounts.hpp"
#include "state/app_state.hpp"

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

// The payload of `account-changed`, told to every window whenever the list
// changed, whichever window asked: the record as it is now, or null once
// the account is removed. A window that closed before its command answered
// leaves the others correct all the same.
struct AccountChanged {
  std::string account_id;
  std::optional<AccountConfig> account;
};
constexpr std::string_view record_name(const AccountChanged&) { return "AccountChanged"; }
template <class W>
void describe(const AccountChanged& c, W& w) {
  w.member("accountId", c.account_id);
  w.member("account", c.account);
}
inline constexpr std::string_view kAccountChangedEvent = "account-changed";

// Gmail's IMAP and SMTP servers, IMAP first.
std::pair<ServerConfig, ServerConfig> gmail_server_presets();

// Drops aliases without "@", trims, blank names become null, and keeps the
// first of several addresses equal under full Unicode lower-casing (the
// primary address counts as taken).
std::vector<AccountAddress> normalize_aliases(const std::vector<AccountAddress>& aliases, std::set<std::string> taken);

// The credential-store entry of a Google OAuth client secret: the account's
// entry name plus ":client". The secret is kept there, not in accounts.json.
std::string client_secret_entry(const std::string& account_id);
// The client secret an OAuth Gmail account signs in with: the record's own
// (older files carry one), else the stored one, else none. A blocking call.
std::optional<std::string> google_client_secret_for(
    const AccountConfig& account, const oauth::CredentialAccess& store = oauth::CredentialAccess::system());

Task<Result<std::vector<AccountConfig>>> list_accounts(std::shared_ptr<AppState> state);
Task<Result<AccountConfig>> add_password_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                 NewPasswordAccount input);
Task<Result<AccountConfig>> add_microsoft_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                  std::optional<std::string> client_id,
                                                  std::optional<std::string> tenant, std::optional<std::string> name);
Task<Result<AccountConfig>> add_google_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                               std::optional<std::string> client_id,
                                               std::optional<std::string> client_secret,
                                               std::optional<std::string> name);
Task<Result<AccountConfig>> update_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                           std::string account_id, AccountChanges changes);
// Answers none when everything of the account went; when the account went
// but a secret of it stayed in the keyring (locked, or refusing), a notice
// for the person that says so and why.
Task<Result<std::optional<std::string>>> remove_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                        std::shared_ptr<recent::RecentAddresses> recent,
                                                        std::string account_id);
Task<Result<AccountConfig>> reauthorize_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                std::string account_id);

}  // namespace qv
