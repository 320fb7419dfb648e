// The bridge between the accounts area and the mail providers: account
// records become provider settings, secrets come from the credential store
// and the OAuth token holders, the account list answers the registry's
// look-ups, and one IMAP environment serves the whole application.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "accounts/accounts_services.hpp"
#include "net/tls.hpp"
#include "oauth/config.hpp"
#include "oauth/token_manager.hpp"
#include "providers/account.hpp"
#include "providers/imap/environment.hpp"
#include "providers/provider.hpp"
#include "state/accounts.hpp"

namespace qv {

class AppHandle;
struct AppState;

providers::AccountSettings account_settings_from(const AccountConfig& a);
// What sending reads of the record: the sender and the SMTP server.
providers::OutgoingAccount outgoing_account_from(const AccountConfig& a);

// Passwords through the credential store (read on the blocking pool), token
// holders over the accounts area's TokenManager. A Google holder finds the
// client secret (the record's, else the stored one) on its first use, so
// building a provider never touches the store.
class StoredCredentials : public providers::CredentialSource {
 public:
  StoredCredentials(Runtime* runtime, oauth::Endpoints endpoints = {},
                    oauth::CredentialAccess store = oauth::CredentialAccess::system());
  Task<Result<std::string>> stored_password(const std::string& account_id) override;
  std::shared_ptr<providers::AccessTokenSource> google_tokens(const std::string& account_id,
                                                              const std::string& client_id,
                                                              const std::optional<std::string>& client_secret) override;
  std::shared_ptr<providers::AccessTokenSource> microsoft_tokens(const std::string& account_id,
                                                                 const std::string& client_id,
                                                                 const std::string& tenant) override;

 private:
  Runtime* runtime_;
  oauth::Endpoints endpoints_;
  oauth::CredentialAccess store_;
};

// The registry's look-up in the application's account list (read lock,
// copy, release).
class AccountListDirectory : public providers::AccountDirectory {
 public:
  explicit AccountListDirectory(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  Task<std::optional<providers::AccountSettings>> find(const std::string& account_id) override;

 private:
  std::shared_ptr<AppState> state_;
};

// The mail providers' managed state: the IMAP environment every account's
// backend shares.
struct MailServices {
  std::shared_ptr<providers::ImapEnvironment> imap;
};

// The application's IMAP environment: public root certificates unless
// `tls` names others, secrets from the credential store.
std::shared_ptr<providers::ImapEnvironment> make_imap_environment(Runtime& runtime, oauth::Endpoints endpoints = {},
                                                                  net::TlsSettings tls = {});

// The real login check: a fresh IMAP backend that never enters the live
// providers, connect and log in within the connect deadline, LOGOUT with
// its answer ignored.
std::shared_ptr<LoginChecker> imap_login_checker(std::shared_ptr<providers::ImapEnvironment> env);

// Registers `MailServices` (with `env`, or the application's default
// environment) and connects the account commands' login check to it.
// Called once at start-up, after `AppState`.
void register_mail_states(AppHandle& app, std::shared_ptr<providers::ImapEnvironment> env = nullptr);

// The registered environment (registering the default on first use).
std::shared_ptr<providers::ImapEnvironment> mail_environment(AppHandle& app);

// The account's live provider from the application's registry, built on
// first use; AccountNotFound when the account is not listed. The watchers
// are given this look-up at start-up.
Task<Result<std::shared_ptr<providers::Provider>>> live_provider(AppHandle& app, const std::string& account_id);

}  // namespace qv
