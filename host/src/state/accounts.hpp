// Account records: the configured accounts, their JSON forms (accounts.json
// and the command replies) and the reading and writing of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/describe.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/account.hpp"
#include "mail/types.hpp"

namespace qv {

struct AppState;

using mail::AccountKind;
using mail::Security;
using mail::ServerConfig;

// An extra sending address of an account: the mail records' address,
// {"name": text or null, "email": text}.
using AccountAddress = mail::EmailAddress;

struct AccountConfig {
  std::string id;
  AccountKind kind = AccountKind::Imap;
  std::string name;
  std::string email;
  std::string display_name;
  std::optional<std::string> username;
  std::optional<ServerConfig> imap;
  std::optional<ServerConfig> smtp;
  std::optional<std::string> ms_client_id;
  std::optional<std::string> ms_tenant;
  std::optional<std::string> google_client_id;
  std::optional<std::string> google_client_secret;
  std::vector<AccountAddress> aliases;
  std::optional<std::string> default_from;
  bool operator==(const AccountConfig&) const = default;

  // A Gmail account signs in through Google exactly when it has a client id.
  bool uses_oauth() const { return kind == AccountKind::Microsoft || google_client_id.has_value(); }
};

// The record's two forms: the answer to the interface, and accounts.json,
// which also keeps a Google client secret an older file carries (replies to
// the interface never hold it). Absent optionals and an empty alias list are
// left out of both.
enum class RecordForm { Reply, File };
constexpr std::string_view record_name(const AccountConfig&) { return "AccountConfig"; }
template <class W>
void describe(const AccountConfig& a, W& w, RecordForm form = RecordForm::Reply) {
  w.member("id", a.id);
  w.member("kind", a.kind);
  w.member("name", a.name);
  w.member("email", a.email);
  w.member("displayName", a.display_name);
  w.member_if("username", a.username);
  w.member_if("imap", a.imap);
  w.member_if("smtp", a.smtp);
  w.member_if("msClientId", a.ms_client_id);
  w.member_if("msTenant", a.ms_tenant);
  w.member_if("googleClientId", a.google_client_id);
  if (form == RecordForm::File) w.member_if("googleClientSecret", a.google_client_secret);
  w.member_if_any("aliases", a.aliases);
  w.member_if("defaultFrom", a.default_from);
}

// The readers, with the JSON reader's reasons ("missing field `email`",
// "unknown variant `TLS`, expected one of `tls`, `starttls`, `none`").
Expected<AccountKind, std::string> read_account_kind(const json::Value& v);
Expected<Security, std::string> read_security(const json::Value& v);
Expected<ServerConfig, std::string> read_server_config(const json::Value& v);
Expected<AccountAddress, std::string> read_account_address(const json::Value& v);
Expected<std::vector<AccountAddress>, std::string> read_address_list(const json::Value& v);
Expected<AccountConfig, std::string> read_account_config(const json::Value& v);
Expected<std::vector<AccountConfig>, std::string> parse_accounts(std::string_view text);

// The list stored at `path`; a missing file gives the empty list. None when
// the file is there and did not read (unreadable, cut short, malformed):
// what it lists is unknown, not nothing (the next save keeps it aside).
std::optional<std::vector<AccountConfig>> read_accounts(const std::filesystem::path& path);
// The same with the empty list for a file that did not read, silently.
std::vector<AccountConfig> load_accounts(const std::filesystem::path& path);

// Writes the whole list, pretty-printed, replacing the file atomically and
// durably (flushed before and after the rename). A file there that does
// not read as an account list (unreadable, empty, cut short, hand-edited)
// is first copied aside, so it is never lost to the save, and stays until
// the new one landed; when no copy can be made, nothing is written and the
// save fails.
// Callers hold the account list's write lock, and put the list back as it
// was when the save fails: memory never holds what the file does not.
Result<void> save_accounts(const std::filesystem::path& path, const std::vector<AccountConfig>& list);

// One mailbox is one account: records of the same kind whose addresses are
// equal once trimmed and lower-cased (full Unicode mapping). A record
// without an address names no mailbox and matches none. Fails with
// "{address} is already in Quorvane." when `list` holds `a`'s mailbox.
Result<void> refuse_listed_mailbox(const std::vector<AccountConfig>& list, const AccountConfig& a);

// Whether add_account takes a record whose mailbox is already listed.
enum class SameMailbox { Allowed, Refused };

// Appends the record and saves the list under the write lock. A failed save
// takes the record out again. With SameMailbox::Refused a record
// whose mailbox is already listed is refused (refuse_listed_mailbox), checked under
// the same lock, and the list stays as it was.
Task<Result<void>> add_account(AppState& state, AccountConfig account, SameMailbox same = SameMailbox::Allowed);

// A copy of the record with that id (exact comparison), under the read lock.
Task<std::optional<AccountConfig>> find_account(AppState& state, const std::string& id);

}  // namespace qv

namespace qv::json {
template <>
struct FromJson<AccountKind> {
  static Expected<AccountKind, std::string> read(const Value& v) { return read_account_kind(v); }
};
template <>
struct FromJson<ServerConfig> {
  static Expected<ServerConfig, std::string> read(const Value& v) { return read_server_config(v); }
};
}  // namespace qv::json
