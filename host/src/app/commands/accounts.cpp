/*
 * Reads the two account forms from the page's JSON and builds the table of account commands. Both
 * readers walk an object's members in the order given and skip keys they do not know.
 * NewPasswordAccount also accepts an eight-element array. Every row except builtin_oauth_clients
 * runs as a task, takes the shared AppState by type, and passes the arguments it has read on to a
 * function of the accounts area.
 */
#include "accounts/manage_accounts.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "oauth/builtin_clients.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"

namespace qv::json {

// The add-account form: an object (members read in the order given, as a
// streaming reader meets them) or the eight values in the record's order.
template <>
struct FromJson<NewPasswordAccount> {
  static Expected<NewPasswordAccount, std::string> read(const Value& v);
};
// The account editor's changes: an object; absent or null leaves a field.
template <>
struct FromJson<AccountChanges> {
  static Expected<AccountChanges, std::string> read(const Value& v);
};

Expected<NewPasswordAccount, std::string> FromJson<NewPasswordAccount>::read(const Value& v) {
  NewPasswordAccount a;
  // An array must hold exactly eight values. Seven gives the "expected struct NewPasswordAccount
  // with 8 elements" message and nine the "fewer elements" one, so the page learns which way it is
  // off.
  if (v.is_array()) {
    // The sequence form: the eight values in the record's order.
    if (v.size() < 8)
      return unexpected("invalid length " + std::to_string(v.size()) +
                        ", expected struct NewPasswordAccount with 8 elements");
    if (v.size() > 8)
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    // Position alone decides the field: element 0 is the kind, 2 the email, 5 the password, and 6
    // and 7 the IMAP and SMTP servers.
    QV_TRY(a.kind, qv::read_account_kind(v[0]));
    QV_TRY(a.name, json::read<std::optional<std::string>>(v[1]));
    QV_TRY(a.email, json::read<std::string>(v[2]));
    QV_TRY(a.display_name, json::read<std::string>(v[3]));
    QV_TRY(a.username, json::read<std::optional<std::string>>(v[4]));
    QV_TRY(a.password, json::read<std::string>(v[5]));
    QV_TRY(a.imap, json::read<std::optional<ServerConfig>>(v[6]));
    QV_TRY(a.smtp, json::read<std::optional<ServerConfig>>(v[7]));
    return a;
  }
  if (!v.is_object()) return unexpected(invalid_type(v, "struct NewPasswordAccount"));
  // Only these four members are required; name, username, imap and smtp keep the record's defaults
  // when absent.
  bool kind = false, email = false, display = false, password = false;
  // Members are read in the order given, as a streaming reader meets them.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const Value& x = it.value();
    // A key that matches none of the branches below is passed over without error.
    if (k == "kind") {
      QV_TRY(a.kind, qv::read_account_kind(x));
      kind = true;
    } else if (k == "name") {
      QV_TRY(a.name, json::read<std::optional<std::string>>(x));
    } else if (k == "email") {
      QV_TRY(a.email, json::read<std::string>(x));
      email = true;
    } else if (k == "displayName") {
      QV_TRY(a.display_name, json::read<std::string>(x));
      display = true;
    } else if (k == "username") {
      QV_TRY(a.username, json::read<std::optional<std::string>>(x));
    } else if (k == "password") {
      QV_TRY(a.password, json::read<std::string>(x));
      password = true;
    } else if (k == "imap") {
      QV_TRY(a.imap, json::read<std::optional<ServerConfig>>(x));
    } else if (k == "smtp") {
      QV_TRY(a.smtp, json::read<std::optional<ServerConfig>>(x));
    }
  }
  // Required members are checked in this order, so a form missing both kind and email reports only
  // kind.
  if (!kind) return unexpected(missing_field("kind"));
  if (!email) return unexpected(missing_field("email"));
  if (!display) return unexpected(missing_field("displayName"));
  if (!password) return unexpected(missing_field("password"));
  return a;
}

Expected<AccountChanges, std::string> FromJson<AccountChanges>::read(const Value& v) {
  // Only an object is accepted here; unlike the add-account reader, there is no array form.
  if (!v.is_object()) return unexpected(invalid_type(v, "struct AccountChanges"));
  AccountChanges c;
  // A key the page leaves out is never assigned, so its field keeps AccountChanges' default.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const Value& x = it.value();
    if (k == "name") {
      QV_TRY(c.name, json::read<std::optional<std::string>>(x));
    } else if (k == "displayName") {
      QV_TRY(c.display_name, json::read<std::optional<std::string>>(x));
    } else if (k == "password") {
      QV_TRY(c.password, json::read<std::optional<std::string>>(x));
    } else if (k == "aliases" && !x.is_null()) {
      QV_TRY(c.aliases, qv::read_address_list(x));
    } else if (k == "defaultFrom") {
      QV_TRY(c.default_from, json::read<std::optional<std::string>>(x));
    }
  }
  return c;
}

}  // namespace qv::json

namespace qv::commands {
using namespace qv::cmd;
using recent::RecentAddresses;

// Each row lists its arguments in the order of its body's parameters. They are read in that order,
// and the first that fails replies with its error before the body runs. State<AppState>{"state"}
// finds the shared state by type; "state" only names it in the not-managed error.
std::vector<CommandEntry> account_commands() {
  using S = std::string;
  return {
      task(
          "list_accounts", [](std::shared_ptr<AppState> s) { return qv::list_accounts(std::move(s)); },
          State<AppState>{"state"}),
      task(
          "add_password_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, NewPasswordAccount input) {
            return qv::add_password_account(std::move(app), std::move(s), std::move(input));
          },
          Handle{}, State<AppState>{"state"}, Arg<NewPasswordAccount>{"input"}),
      on_main("builtin_oauth_clients", [] { return Result<oauth::ConfiguredClients>(oauth::configured_clients()); }),
      task(
          "add_microsoft_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::optional<S> client_id,
             std::optional<S> tenant, std::optional<S> name) {
            // clientId, tenant and name are all optional: absent or null arrives here as none.
            return qv::add_microsoft_account(std::move(app), std::move(s), std::move(client_id), std::move(tenant),
                                             std::move(name));
          },
          Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"}, Opt<S>{"tenant"}, Opt<S>{"name"}),
      task(
          "add_google_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::optional<S> client_id,
             std::optional<S> client_secret, std::optional<S> name) {
            return qv::add_google_account(std::move(app), std::move(s), std::move(client_id), std::move(client_secret),
                                          std::move(name));
          },
          Handle{}, State<AppState>{"state"}, Opt<S>{"clientId"}, Opt<S>{"clientSecret"}, Opt<S>{"name"}),
      task(
          "update_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, S id, AccountChanges changes) {
            // Both accountId and changes are required; a missing one fails with the
            // invalid-arguments text naming that key.
            return qv::update_account(std::move(app), std::move(s), std::move(id), std::move(changes));
          },
          Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"}, Arg<AccountChanges>{"changes"}),
      task(
          "remove_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, std::shared_ptr<RecentAddresses> r, S id) {
            // Also takes the recent-addresses state; if that state is not managed, the call fails
            // before the body runs.
            return qv::remove_account(std::move(app), std::move(s), std::move(r), std::move(id));
          },
          Handle{}, State<AppState>{"state"}, State<RecentAddresses>{"recent"}, Arg<S>{"accountId"}),
      task(
          "reauthorize_account",
          [](std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> s, S id) {
            return qv::reauthorize_account(std::move(app), std::move(s), std::move(id));
          },
          Handle{}, State<AppState>{"state"}, Arg<S>{"accountId"}),
  };
}

}  // namespace qv::commands
