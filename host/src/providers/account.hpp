// The seam between the mail providers and the accounts area: the account
// settings the providers read, and where passwords and access tokens come
// from. The accounts area fills these from its `AccountConfig` and its
// token holders; nothing here reads files or the credential store itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/account.hpp"

namespace qv::providers {

using mail::AccountKind;
using mail::Security;
using mail::ServerConfig;

// What a provider copies from the account record.
struct AccountSettings {
  std::string id;  // UUID; also the credential-store user name
  AccountKind kind = AccountKind::Imap;
  std::string email;
  std::optional<std::string> username;  // the IMAP login name when present
  std::optional<ServerConfig> imap;
  std::optional<std::string> ms_client_id;
  std::optional<std::string> ms_tenant;
  // Its presence makes an IMAP account log in with XOAUTH2.
  std::optional<std::string> google_client_id;
  std::optional<std::string> google_client_secret;

  const std::string& login_name() const { return username ? *username : email; }
};

// What sending copies from the account record: the sender a message goes
// out as, and its SMTP server.
struct OutgoingAccount {
  std::string email;
  std::string display_name;
  std::optional<std::string> username;  // the SMTP login name when present
  std::optional<ServerConfig> smtp;
};

// One OAuth credential's token holder (the accounts area's TokenManager):
// answers a valid access token, refreshing it when needed.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  virtual Task<Result<std::string>> access_token() = 0;
};

// Where the providers get secrets from.
class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  // The stored password of an account (the credential-store read under the
  // account id); a missing entry is Auth "no stored credentials (...)".
  virtual Task<Result<std::string>> stored_password(const std::string& account_id) = 0;
  // A new token holder for the account's Google credential.
  virtual std::shared_ptr<AccessTokenSource> google_tokens(const std::string& account_id, const std::string& client_id,
                                                           const std::optional<std::string>& client_secret) = 0;
  // A new token holder for the account's Microsoft credential.
  virtual std::shared_ptr<AccessTokenSource> microsoft_tokens(const std::string& account_id,
                                                              const std::string& client_id,
                                                              const std::string& tenant) = 0;
};

// Finds an account record by id and copies it (the accounts area reads its
// list under its read lock here).
class AccountDirectory {
 public:
  virtual ~AccountDirectory() = default;
  virtual Task<std::optional<AccountSettings>> find(const std::string& account_id) = 0;
};

}  // namespace qv::providers
