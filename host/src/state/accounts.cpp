/*
 * Reads and writes the account list kept in accounts.json. The readers turn JSON values into
 * AccountConfig records, checking types and required fields and returning a message for the first
 * problem found. parse_accounts and read_accounts load the whole list, and save_accounts writes it
 * atomically after setting aside a file that does not parse. add_account and find_account work on
 * the in-memory list in AppState under its lock, and add_account keeps memory and file in step.
 */
#include "state/accounts.hpp"
#include "base/util/text.hpp"
#include "base/util/unicode_case.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "state/app_state.hpp"

namespace qv {
namespace {

// A missing key gives a missing-field error; a present value that is not text gives json::read's
// error.
Expected<std::string, std::string> req_text(const json::Value& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return unexpected(json::missing_field(key));
  return json::read<std::string>(*it);
}

// An absent key reads as no value rather than as an error.
Expected<std::optional<std::string>, std::string> opt_text(const json::Value& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::optional<std::string>{};
  return json::read<std::optional<std::string>>(*it);
}

// The position of a name in `names` is the enum's value, so the names must follow the enum's
// order. For example, with names x, y, z the text "y" gives E(1), and an unknown text lists "`x`,
// `y`, `z`" in the error.
template <class E, size_t N>
Expected<E, std::string> read_variant(const json::Value& v, const std::array<const char*, N>& names) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "string or map"));
  const std::string& s = v.get_ref<const std::string&>();
  for (size_t i = 0; i < N; ++i)
    if (s == names[i]) return static_cast<E>(i);
  std::string expected;
  for (size_t i = 0; i < N; ++i) expected += std::string(i ? ", `" : "`") + names[i] + "`";
  // The offending text is clipped so that a long value cannot bloat the message.
  return unexpected("unknown variant `" + text::clip(s) + "`, expected one of " + expected);
}

// accounts.json: the records in their stored form.
json::Value stored_accounts(const std::vector<AccountConfig>& list) {
  json::Value arr = json::Value::array();
  for (const auto& a : list) arr.push_back(json::to_value(a, RecordForm::File));
  return arr;
}

}  // namespace

Expected<AccountKind, std::string> read_account_kind(const json::Value& v) {
  return read_variant<AccountKind>(v, mail::kAccountKindNames);
}

Expected<Security, std::string> read_security(const json::Value& v) {
  return read_variant<Security>(v, mail::kSecurityNames);
}

// Accepts two forms: an array of exactly host, port and security, or an object in which all three
// keys are required.
Expected<ServerConfig, std::string> read_server_config(const json::Value& v) {
  ServerConfig s;
  if (v.is_array()) {
    // The sequence form of the record: its three values in order.
    if (v.size() < 3)
      return unexpected("invalid length " + std::to_string(v.size()) +
                        ", expected struct ServerConfig with 3 elements");
    if (v.size() > 3)
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    QV_TRY(s.host, json::read<std::string>(v[0]));
    QV_TRY(s.port, json::read<uint16_t>(v[1]));
    QV_TRY(s.security, read_security(v[2]));
    return s;
  }
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct ServerConfig"));
  QV_TRY(s.host, req_text(v, "host"));
  auto port = v.find("port");
  if (port == v.end()) return unexpected(json::missing_field("port"));
  QV_TRY(s.port, json::read<uint16_t>(*port));
  auto sec = v.find("security");
  if (sec == v.end()) return unexpected(json::missing_field("security"));
  QV_TRY(s.security, read_security(*sec));
  return s;
}

Expected<AccountAddress, std::string> read_account_address(const json::Value& v) {
  return mail::deserialize_email_address(v);
}

Expected<std::vector<AccountAddress>, std::string> read_address_list(const json::Value& v) {
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<AccountAddress> out;
  for (const auto& e : v) {
    QV_TRY(auto a, read_account_address(e));
    out.push_back(std::move(a));
  }
  return out;
}

Expected<AccountConfig, std::string> read_account_config(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct AccountConfig"));
  AccountConfig a;
  QV_TRY(a.id, req_text(v, "id"));
  auto kind = v.find("kind");
  if (kind == v.end()) return unexpected(json::missing_field("kind"));
  QV_TRY(a.kind, read_account_kind(*kind));
  QV_TRY(a.name, req_text(v, "name"));
  QV_TRY(a.email, req_text(v, "email"));
  QV_TRY(a.display_name, req_text(v, "displayName"));
  QV_TRY(a.username, opt_text(v, "username"));
  // Walks both server slots through member pointers; a key that is null is treated the same as one
  // that is absent, leaving that slot at its default.
  for (auto [key, slot] : {std::pair{"imap", &a.imap}, std::pair{"smtp", &a.smtp}}) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) continue;
    QV_TRY(*slot, read_server_config(*it));
  }
  QV_TRY(a.ms_client_id, opt_text(v, "msClientId"));
  QV_TRY(a.ms_tenant, opt_text(v, "msTenant"));
  QV_TRY(a.google_client_id, opt_text(v, "googleClientId"));
  QV_TRY(a.google_client_secret, opt_text(v, "googleClientSecret"));
  // Without an aliases key, the record keeps the default aliases.
  if (auto it = v.find("aliases"); it != v.end()) {
    QV_TRY(a.aliases, read_address_list(*it));
  }
  QV_TRY(a.default_from, opt_text(v, "defaultFrom"));
  return a;
}

// One bad record fails the whole list; no partial list is ever returned.
Expected<std::vector<AccountConfig>, std::string> parse_accounts(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<AccountConfig> out;
  for (const auto& e : v) {
    QV_TRY(auto a, read_account_config(e));
    out.push_back(std::move(a));
  }
  return out;
}

// A missing file means no accounts yet and gives an empty list. Any other read error, or content
// that does not parse, gives no value, so callers can tell "none" from "unknown".
std::optional<std::vector<AccountConfig>> read_accounts(const std::filesystem::path& path) {
  auto bytes = platform::read_own_file(path);
  if (!bytes) {
    if (bytes.error().kind == IoError::Kind::NotFound) return std::vector<AccountConfig>{};
    return std::nullopt;
  }
  auto list = parse_accounts(*bytes);
  if (!list) {
    platform::did_not_read(path);
    return std::nullopt;
  }
  return std::move(list).value();
}

std::vector<AccountConfig> load_accounts(const std::filesystem::path& path) {
  // Collapses "unknown" into an empty list, losing that distinction.
  return read_accounts(path).value_or(std::vector<AccountConfig>{});
}

Result<void> save_accounts(const std::filesystem::path& path, const std::vector<AccountConfig>& list) {
  // Creates the parent folders first so that a first save on a fresh profile can write.
  if (path.has_parent_path()) {
    auto made = platform::create_dirs(path.parent_path());
    if (!made) return fail(AppError::network(made.error()));
  }
  // A file that does not read as an account list was not written by us as
  // it stands (hand-edited, cut short, or unreadable for now: the list
  // loaded from it at start may be empty for that reason alone); keep it
  // beside the new one rather than overwrite it.
  auto kept =
      platform::keep_aside_unless(path, [](std::string_view bytes) { return parse_accounts(bytes).has_value(); });
  if (!kept) return fail(AppError::network(kept.error()));
  std::string text = json::to_pretty(stored_accounts(list));
  // The whole list is rewritten each time, not appended to.
  auto written = platform::write_atomic(path, text);
  if (!written) return fail(AppError::network(written.error()));
  return {};
}

Result<void> refuse_listed_mailbox(const std::vector<AccountConfig>& list, const AccountConfig& a) {
  const auto address = [](const AccountConfig& x) { return text::unicode_lower(text::trim_unicode_ws(x.email)); };
  const std::string mine = address(a);
  if (mine.empty()) return {};
  for (const auto& x : list)
    if (x.kind == a.kind && address(x) == mine) return fail(AppError::plain(x.email + " is already in Quorvane."));
  return {};
}

Task<Result<void>> add_account(AppState& state, AccountConfig account, SameMailbox same) {
  // The write lock is held across the check, the append and the save, so readers never see a
  // record that is still being saved.
  auto guard = co_await state.account_list.lock().write();
  auto& list = state.account_list.value();
  // Checked under the lock: two adds of one mailbox that ran at once (a
  // form sent twice, two browser sign-ins) make one account.
  if (same == SameMailbox::Refused)
    if (auto free = refuse_listed_mailbox(list, account); !free) co_return free;
  list.push_back(std::move(account));
  auto saved = save_accounts(state.accounts_path, list);
  // Memory follows the file: a record that is not saved is not listed.
  if (!saved) list.pop_back();
  co_return saved;
}

// Returns a copy taken under the read lock, so the result stays valid after the lock is released.
Task<std::optional<AccountConfig>> find_account(AppState& state, const std::string& id) {
  auto guard = co_await state.account_list.lock().read();
  for (const auto& a : state.account_list.value())
    if (a.id == id) co_return a;
  co_return std::nullopt;
}

}  // namespace qv
