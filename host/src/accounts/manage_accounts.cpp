#include "accounts/manage_accounts.hpp"

#include <filesystem>
#include <system_error>

#include "accounts/accounts_services.hpp"
#include "accounts/adds_in_progress.hpp"
#include "base/core/log.hpp"
#include "base/util/text.hpp"
#include "base/util/unicode_case.hpp"
#include "oauth/builtin_clients.hpp"
#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"
#include "oauth/profile.hpp"
#include "oauth/redirect.hpp"
#include "platform/credential_store.hpp"
#include "platform/folders.hpp"
#include "recent/recent_addresses.hpp"
#include "watch/control.hpp"

namespace qv {
namespace {

const char* kScopeNotGranted =
    "Google didn't grant access to your mail. Try again, and on the consent screen check the box for \"Read, "
    "compose, send, and permanently delete all your email from Gmail\".";

std::string trimmed(std::string_view s) { return std::string(text::trim_unicode_ws(s)); }
// A display name goes into the From header of every message: control
// characters (a pasted line break, a NUL) become spaces.
std::string display_name_text(std::string_view s) { return trimmed(text::controls_to_spaces(s)); }

// A given text that is not blank, exactly as given.
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
  if (s && !text::is_blank(*s)) return s;
  return std::nullopt;
}

// Runs a credential-store call on the blocking pool: the store answers over D-Bus.
template <class F>
auto off_thread(AppHandle& app, F f) {
  return app.runtime().run_blocking(std::move(f));
}

std::string kind_default_name(const NewPasswordAccount& in) {
  switch (in.kind) {
    case AccountKind::ICloud:
      return "iCloud";
    case AccountKind::Gmail:
      return "Gmail";
    default:
      break;
  }
  // The text between the first at sign and the next one (or the end).
  auto at = in.email.find('@');
  if (at == std::string::npos) return "Mail";
  auto next = in.email.find('@', at + 1);
  return in.email.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
}

void announce(AppHandle& app, AccountChanged change) { app.emit(kAccountChangedEvent, json::to_value(change)); }

// Stores an add's secrets (`store` writes them through the credential
// access it is given) under the add's new id, once the id is recorded as an
// add in progress: whatever ends the add before its account is listed, the
// next start finds them. A store that fails takes back what it wrote.
template <class F>
Task<Result<void>> store_add_secrets(AppHandle& app, AppState& state, const std::string& id, F store) {
  auto& creds = account_services(app).credentials;
  auto& adds = adds_in_progress(app, state);
  co_return co_await off_thread(app, [&]() -> Result<void> {
    auto recorded = adds.begin(id);
    if (!recorded) return recorded;
    auto stored = store(creds);
    if (!stored) take_back_add_secrets(creds, adds, id);
    return stored;
  });
}

// Deletes the secrets an add stored for an account it did not keep. The add
// fails anyway; a secret that stays is named in the log and found again at
// the next start (under an id that nothing lists, it is never used).
Task<void> take_back(AppHandle& app, AppState& state, const std::string& id) {
  auto& creds = account_services(app).credentials;
  auto& adds = adds_in_progress(app, state);
  co_await off_thread(app, [&] { take_back_add_secrets(creds, adds, id); });
}

// What an entry held before a change stored a new secret there, so that a
// change that does not go through can put it back. A read that failed (a
// locked keyring, a store error) is not "there was none": what was there is
// unknown, and deleting the new secret would leave nothing.
struct PreviousSecret {
  enum class Known { Held, Absent, Unreadable } known = Known::Unreadable;
  std::string text;     // Held
  AppError read_error;  // Unreadable
};

PreviousSecret read_previous(const oauth::CredentialAccess& creds, const std::string& entry) {
  auto read = creds.get(entry);
  if (read) return {PreviousSecret::Known::Held, std::move(read).value(), {}};
  if (platform::is_missing_entry(read.error())) return {PreviousSecret::Known::Absent, {}, {}};
  return {PreviousSecret::Known::Unreadable, {}, std::move(read).error()};
}

// Puts the entry back as it was before the new secret: the old text again, or
// no entry. Fails when that did not happen, with the reason; the new secret
// then stays, as it does when the old one could not be read.
Result<void> put_back(const oauth::CredentialAccess& creds, const std::string& entry, const PreviousSecret& previous) {
  switch (previous.known) {
    case PreviousSecret::Known::Held:
      return creds.set(entry, previous.text);
    case PreviousSecret::Known::Absent:
      return creds.del(entry);
    case PreviousSecret::Known::Unreadable:
      break;
  }
  return fail_plain("the previous one could not be read: " + previous.read_error.display());
}

// What the person is told when an account went but its secrets did not.
std::string secret_kept_notice(const AccountConfig& a, const AppError& why) {
  return std::string("The account was removed, but its saved ") + (a.uses_oauth() ? "sign-in" : "password") +
         " couldn't be removed from the keyring (" + why.display() +
         "). Unlock the keyring and delete the entries whose names begin with \"" +
         std::string(platform::kAppIdentifier) + " " + a.id + "\" with your passwords app.";
}

// The last steps of adding a checked account: saves the list with the
// record, tells every window, starts its watcher and answers the record. An
// add the list did not take (its mailbox was added meanwhile, or the save
// failed) is not listed, and the secrets it stored under the new id go again.
Task<Result<AccountConfig>> keep_account(AppHandle& app, AppState& state, const AccountConfig& a) {
  auto saved = co_await add_account(state, a, SameMailbox::Refused);
  if (!saved) {
    co_await take_back(app, state, a.id);
    co_return fail(std::move(saved).error());
  }
  adds_in_progress(app, state).end(a.id);
  announce(app, {a.id, a});
  watch::start_watcher(app, a.id);
  co_return a;
}

// The refusal of an add whose mailbox is already listed, before any sign-in
// or login check runs.
Task<Result<void>> not_listed_yet(AppState& state, const AccountConfig& a) {
  auto guard = co_await state.account_list.lock().read();
  co_return refuse_listed_mailbox(state.account_list.value(), a);
}

// The editor's changes applied to a record: names, aliases and the default
// sender address (which must stay one of the aliases, spelled as it is).
void apply_changes(AccountConfig& a, const AccountChanges& changes) {
  if (changes.name && !text::is_blank(*changes.name)) a.name = trimmed(*changes.name);
  if (changes.display_name && !text::is_blank(*changes.display_name))
    a.display_name = display_name_text(*changes.display_name);
  if (changes.aliases) a.aliases = normalize_aliases(*changes.aliases, {text::unicode_lower(a.email)});
  if (changes.default_from) a.default_from = trimmed(*changes.default_from);
  if (a.default_from) {
    std::optional<std::string> match;
    for (const auto& al : a.aliases) {
      if (al.email.size() == a.default_from->size() && text::iequals_ascii(al.email, *a.default_from)) {
        match = al.email;
        break;
      }
    }
    a.default_from = match;
  }
}

}  // namespace

std::pair<ServerConfig, ServerConfig> gmail_server_presets() {
  return {{"imap.gmail.com", 993, Security::Tls}, {"smtp.gmail.com", 465, Security::Tls}};
}

std::vector<AccountAddress> normalize_aliases(const std::vector<AccountAddress>& aliases, std::set<std::string> taken) {
  std::vector<AccountAddress> out;
  for (const auto& a : aliases) {
    std::optional<std::string> name;
    if (a.name && !text::is_blank(*a.name)) name = trimmed(*a.name);
    std::string email = trimmed(a.email);
    if (email.find('@') == std::string::npos) continue;
    if (!taken.insert(text::unicode_lower(email)).second) continue;
    out.push_back({std::move(name), std::move(email)});
  }
  return out;
}

std::string client_secret_entry(const std::string& account_id) { return account_id + ":client"; }

std::optional<std::string> google_client_secret_for(const AccountConfig& account,
                                                    const oauth::CredentialAccess& store) {
  if (account.google_client_secret && !account.google_client_secret->empty()) return account.google_client_secret;
  auto stored = store.get(client_secret_entry(account.id));
  if (stored && !stored->empty()) return *stored;
  return std::nullopt;
}

// ---- list ------------------------------------------------------------------

Task<Result<std::vector<AccountConfig>>> list_accounts(std::shared_ptr<AppState> state) {
  std::vector<AccountConfig> copy;
  {
    auto guard = co_await state->account_list.lock().read();
    copy = state->account_list.value();
  }
  co_return copy;
}

// ---- password accounts -----------------------------------------------------

Task<Result<AccountConfig>> add_password_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                 NewPasswordAccount input) {
  AccountServices& services = account_services(*app);

  // Gmail shows app passwords as four groups of four letters; the blanks
  // people copy with them are not part of the password.
  std::string password = input.kind == AccountKind::Gmail ? oauth::remove_white_space(input.password) : input.password;
  password = trimmed(password);

  AccountConfig a;
  switch (input.kind) {
    case AccountKind::Microsoft:
      co_return fail_plain("Use Microsoft sign-in for this account type");
    case AccountKind::ICloud:
      a.imap = ServerConfig{"imap.mail.me.com", 993, Security::Tls};
      a.smtp = ServerConfig{"smtp.mail.me.com", 587, Security::StartTls};
      break;
    case AccountKind::Gmail: {
      auto [imap, smtp] = gmail_server_presets();
      a.imap = imap;
      a.smtp = smtp;
      break;
    }
    case AccountKind::Imap:
      a.imap = input.imap;
      a.smtp = input.smtp;
      break;
  }
  if (!a.imap || !a.smtp) co_return fail_plain("IMAP and SMTP servers are required");

  a.id = oauth::new_uuid_v4();
  a.kind = input.kind;
  a.name = non_blank(input.name).value_or(kind_default_name(input));
  a.email = trimmed(input.email);
  a.display_name = display_name_text(input.display_name);
  a.username = non_blank(input.username);
  auto fresh = co_await not_listed_yet(*state, a);
  if (!fresh) co_return fail(std::move(fresh).error());

  // The check's backend is private to this command and dropped with it.
  auto checked = co_await services.login_checker->check(a, password);
  if (!checked) co_return fail(std::move(checked).error());

  auto stored = co_await store_add_secrets(
      *app, *state, a.id, [&](const oauth::CredentialAccess& creds) { return creds.set(a.id, password); });
  if (!stored) co_return fail(std::move(stored).error());

  co_return co_await keep_account(*app, *state, a);
}

// ---- Microsoft -------------------------------------------------------------

Task<Result<AccountConfig>> add_microsoft_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                  std::optional<std::string> client_id,
                                                  std::optional<std::string> tenant, std::optional<std::string> name) {
  AccountServices& services = account_services(*app);
  std::string app_id;
  if (client_id && !text::is_blank(*client_id))
    app_id = trimmed(*client_id);
  else
    app_id = oauth::builtin_clients().microsoft_client_id;
  if (app_id.empty())
    co_return fail_plain("No built-in Microsoft application is configured. Enter your own application (client) ID.");
  std::string effective_tenant = non_blank(tenant).value_or("common");

  auto config = oauth::microsoft_oauth_config(app_id, effective_tenant, services.endpoints);
  auto opener = services.opener;
  auto tokens = co_await oauth::run_loopback_sign_in(opener, config, services.timings);
  if (!tokens) co_return fail(std::move(tokens).error());

  auto profile = co_await oauth::graph_profile(tokens->access_token, services.endpoints, services.timings.request);
  if (!profile) co_return fail(std::move(profile).error());

  AccountConfig a;
  a.id = oauth::new_uuid_v4();
  a.kind = AccountKind::Microsoft;
  a.name = non_blank(name).value_or("Outlook");
  a.email = profile->email;
  a.display_name = display_name_text(profile->display_name);
  a.ms_client_id = app_id;
  a.ms_tenant = effective_tenant;
  auto fresh = co_await not_listed_yet(*state, a);
  if (!fresh) co_return fail(std::move(fresh).error());

  auto text = oauth::serialize_token_set(*tokens);
  if (!text) co_return fail(std::move(text).error());
  auto stored = co_await store_add_secrets(
      *app, *state, a.id, [&](const oauth::CredentialAccess& creds) { return creds.set(a.id, *text); });
  if (!stored) co_return fail(std::move(stored).error());

  co_return co_await keep_account(*app, *state, a);
}

// ---- Google ----------------------------------------------------------------

Task<Result<AccountConfig>> add_google_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                               std::optional<std::string> client_id,
                                               std::optional<std::string> client_secret,
                                               std::optional<std::string> name) {
  AccountServices& services = account_services(*app);
  std::string id_text;
  std::optional<std::string> secret;
  if (client_id && !text::is_blank(*client_id)) {
    id_text = trimmed(*client_id);
    if (client_secret && !text::is_blank(*client_secret)) secret = trimmed(*client_secret);
  } else {
    auto builtin = oauth::builtin_clients();
    id_text = builtin.google_client_id;
    if (!builtin.google_client_secret.empty()) secret = builtin.google_client_secret;
  }
  if (id_text.empty())
    co_return fail_plain("No built-in Google client is configured. Enter your own OAuth client ID and secret.");

  auto config = oauth::google_oauth_config(id_text, secret, services.endpoints);
  auto opener = services.opener;
  auto tokens = co_await oauth::run_loopback_sign_in(opener, config, services.timings);
  if (!tokens) co_return fail(std::move(tokens).error());
  if (!oauth::scope_granted(*tokens, oauth::kGmailScope)) co_return fail(AppError::auth(kScopeNotGranted));

  auto info = co_await oauth::fetch_google_userinfo(tokens->access_token, services.endpoints, services.timings.request);
  if (!info) co_return fail(std::move(info).error());
  if (info->email.empty()) co_return fail(AppError::auth("Google didn't return the account's email address"));

  auto [imap, smtp] = gmail_server_presets();
  AccountConfig a;
  a.id = oauth::new_uuid_v4();
  a.kind = AccountKind::Gmail;
  a.name = non_blank(name).value_or("Gmail");
  a.email = info->email;
  a.display_name = display_name_text(info->display_name);
  a.imap = imap;
  a.smtp = smtp;
  a.google_client_id = id_text;
  // The client secret stays out of accounts.json: it goes to the credential
  // store beside the tokens.
  auto fresh = co_await not_listed_yet(*state, a);
  if (!fresh) co_return fail(std::move(fresh).error());

  auto text = oauth::serialize_token_set(*tokens);
  if (!text) co_return fail(std::move(text).error());
  // The login check reads the tokens (and the secret, for refreshes) from the store.
  auto stored =
      co_await store_add_secrets(*app, *state, a.id, [&](const oauth::CredentialAccess& creds) -> Result<void> {
        auto r = creds.set(a.id, *text);
        if (!r || !secret) return r;
        return creds.set(client_secret_entry(a.id), *secret);
      });
  if (!stored) co_return fail(std::move(stored).error());

  auto checked = co_await services.login_checker->check(a, std::nullopt);
  if (!checked) {
    co_await take_back(*app, *state, a.id);
    co_return fail(std::move(checked).error());
  }

  co_return co_await keep_account(*app, *state, a);
}

// ---- editing ---------------------------------------------------------------

Task<Result<AccountConfig>> update_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                           std::string account_id, AccountChanges changes) {
  AccountServices& services = account_services(*app);
  auto found = co_await find_account(*state, account_id);
  if (!found) co_return fail(AppError::account_not_found(account_id));
  AccountConfig a = std::move(*found);
  apply_changes(a, changes);

  bool new_password = false;
  // The password stored before this edit, put back when the edit does not
  // reach accounts.json: memory, file and keyring then agree again.
  PreviousSecret old_password;
  auto& creds = services.credentials;
  if (changes.password && !text::is_blank(*changes.password)) {
    if (a.uses_oauth())
      co_return fail_plain("This account signs in through its provider and has no password to change");
    // The id names the credential entry: only the UUID form may, so a
    // hand-edited id such as "ai:openai" can never reach another secret.
    if (!oauth::is_uuid_text(a.id)) co_return fail(AppError::account_not_found(account_id));
    std::string password = trimmed(*changes.password);
    auto checked = co_await services.login_checker->check(a, password);
    if (!checked) co_return fail(std::move(checked).error());
    auto stored = co_await off_thread(*app, [&]() -> Result<void> {
      old_password = read_previous(creds, a.id);
      return creds.set(a.id, password);
    });
    if (!stored) co_return fail(std::move(stored).error());
    new_password = true;
  }
  {
    auto guard = co_await state->account_list.lock().write();
    auto& list = state->account_list.value();
    auto it = std::find_if(list.begin(), list.end(), [&](const AccountConfig& x) { return x.id == a.id; });
    if (it == list.end()) {
      // Removed while this edit ran: the account stays removed, and a
      // password stored for it meanwhile goes with it.
      guard.unlock();
      if (new_password) co_await off_thread(*app, [&] { (void)creds.del(a.id); });
      co_return fail(AppError::account_not_found(account_id));
    }
    // The changes go onto the record as it is now, not onto the copy read
    // before the check: an edit that ended meanwhile keeps what it changed.
    AccountConfig before = *it;
    a = *it;
    apply_changes(a, changes);
    *it = a;
    auto saved = save_accounts(state->accounts_path, list);
    if (!saved) {
      *it = std::move(before);  // memory follows the file
      guard.unlock();
      if (!new_password) co_return fail(std::move(saved).error());
      // The new password goes back out: the old one again, or none.
      auto restored = co_await off_thread(*app, [&] { return put_back(creds, a.id, old_password); });
      if (!restored)
        co_return fail_plain(saved.error().display() + ". The new password stayed in the keyring (" +
                             restored.error().display() +
                             "), so the account signs in with it; the other changes were not saved.");
      co_return fail(std::move(saved).error());
    }
    announce(*app, {a.id, a});
  }
  co_await state->drop_provider(a.id);
  if (new_password) {
    watch::stop_watcher(*app, a.id);
    watch::start_watcher(*app, a.id);
  }
  co_return a;
}

Task<Result<std::optional<std::string>>> remove_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                        std::shared_ptr<recent::RecentAddresses> recent,
                                                        std::string account_id) {
  AccountServices& services = account_services(*app);
  auto guard = co_await state->account_list.lock().write();
  auto& list = state->account_list.value();
  std::vector<AccountConfig> before = list;
  std::erase_if(list, [&](const AccountConfig& a) { return a.id == account_id; });
  const bool known = list.size() != before.size();
  auto saved = save_accounts(state->accounts_path, list);
  if (!saved) {
    list = std::move(before);  // memory follows the file
    co_return fail(std::move(saved).error());
  }
  if (known) announce(*app, {account_id, std::nullopt});
  // The rest happens without the list's lock: deleting the secrets may wait
  // on the keyring's unlock prompt, which has no time limit, and every other
  // account's look-up would wait with it. The account is off the list
  // already, and retired entries are never written again.
  guard.unlock();

  std::optional<std::string> notice;
  // Only an id that named an account reaches the provider map, the
  // credential store and the file system.
  if (known) {
    co_await state->drop_provider(account_id);
    watch::stop_watcher(*app, account_id);
    // The id names credential entries and a folder: only the UUID form may,
    // so an id from a hand-edited file ("", "..", "ai:openai") never
    // removes anything but the account's own.
    const bool named_safely = oauth::is_uuid_text(account_id);
    auto& creds = services.credentials;
    if (named_safely) {
      auto deleted = co_await off_thread(*app, [&]() -> Result<void> {
        // The watcher is stopped and the provider dropped, but a refresh
        // they began may still end: retired first, nothing of the account
        // is stored after the deletes.
        platform::retire_account_entries(account_id);
        Result<void> first;
        for (const auto& entry : {account_id, account_id + ":contacts", client_secret_entry(account_id)})
          if (auto gone = creds.del(entry); !gone && first) first = std::move(gone);
        return first;
      });
      // The account is gone all the same; the person learns which secret
      // stayed behind and why, never that it went.
      if (!deleted) {
        const auto removed = std::find_if(before.begin(), before.end(), [&](auto& a) { return a.id == account_id; });
        notice = secret_kept_notice(*removed, deleted.error());
        log::line("[accounts] secrets of removed {} stayed in the keyring: {}", log::account(account_id),
                  log::failure(deleted.error()));
      }
    }
    // The recent addresses are forgotten before the cache folder goes: a
    // recording that looked the account up before the list changed saves
    // under the store's lock, so it either ends before this or finds the
    // account marked removed and writes nothing into a new folder.
    if (recent) recent::forget_account(*recent, account_id);
    if (named_safely && !state->mailboxes_root.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(state->mailboxes_root / account_id, ec);
    }
  }
  co_return notice;
}

// ---- re-authorisation ------------------------------------------------------

Task<Result<AccountConfig>> reauthorize_account(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                                std::string account_id) {
  AccountServices& services = account_services(*app);
  auto found = co_await find_account(*state, account_id);
  if (!found) co_return fail(AppError::account_not_found(account_id));
  const AccountConfig a = std::move(*found);
  auto& creds = services.credentials;
  // Its id names the credential entry the new tokens go to: only the UUID form may.
  if (!oauth::is_uuid_text(a.id)) co_return fail(AppError::account_not_found(account_id));

  oauth::OAuthConfig config;
  const bool gmail = a.kind == AccountKind::Gmail && a.google_client_id;
  if (a.kind == AccountKind::Microsoft) {
    std::string app_id = a.ms_client_id.value_or(oauth::builtin_clients().microsoft_client_id);
    if (app_id.empty())
      co_return fail_plain(
          "No built-in Microsoft application is configured. Add the account again with your own application (client) "
          "ID.");
    config = oauth::microsoft_oauth_config(app_id, a.ms_tenant.value_or("common"), services.endpoints);
  } else if (gmail) {
    auto secret = co_await off_thread(*app, [&] { return google_client_secret_for(a, creds); });
    config = oauth::google_oauth_config(*a.google_client_id, secret, services.endpoints);
  } else {
    co_return fail_plain("This account signs in with a password; change it in the Password field instead");
  }
  config = oauth::set_login_hint(std::move(config), a.email);

  auto opener = services.opener;
  auto tokens = co_await oauth::run_loopback_sign_in(opener, config, services.timings);
  if (!tokens) co_return fail(std::move(tokens).error());

  std::string signed_in;
  if (gmail) {
    if (!oauth::scope_granted(*tokens, oauth::kGmailScope)) co_return fail(AppError::auth(kScopeNotGranted));
    auto info =
        co_await oauth::fetch_google_userinfo(tokens->access_token, services.endpoints, services.timings.request);
    if (!info) co_return fail(std::move(info).error());
    signed_in = info->email;
  } else {
    auto profile = co_await oauth::graph_profile(tokens->access_token, services.endpoints, services.timings.request);
    if (!profile) co_return fail(std::move(profile).error());
    signed_in = profile->email;
  }
  if (signed_in.size() != a.email.size() || !text::iequals_ascii(signed_in, a.email))
    co_return fail(AppError::auth("You signed in as " + signed_in + ", but this account is " + a.email +
                                  ". Sign in again with " + a.email + ", or add " + signed_in + " as a new account."));

  PreviousSecret old;
  if (gmail) old = co_await off_thread(*app, [&] { return read_previous(creds, a.id); });
  auto text = oauth::serialize_token_set(*tokens);
  if (!text) co_return fail(std::move(text).error());
  auto stored = co_await off_thread(*app, [&] { return creds.set(a.id, *text); });
  if (!stored) co_return fail(std::move(stored).error());

  if (gmail) {
    auto checked = co_await services.login_checker->check(a, std::nullopt);
    if (!checked) {
      if (old.known == PreviousSecret::Known::Unreadable) {
        std::string why = checked.error().display();
        why += why.ends_with('.') ? " " : ". ";
        co_return fail_plain(why + "The new sign-in stayed in the keyring (the previous one could not be read: " +
                             old.read_error.display() + ").");
      }
      auto restored = co_await off_thread(*app, [&]() -> Result<void> {
        if (old.known == PreviousSecret::Known::Held) return creds.set(a.id, old.text);
        (void)creds.del(a.id);
        return {};
      });
      if (!restored) co_return fail(std::move(restored).error());
      co_return fail(std::move(checked).error());
    }
  }

  co_await state->drop_provider(a.id);
  watch::stop_watcher(*app, a.id);
  watch::start_watcher(*app, a.id);
  co_return a;
}

}  // namespace qv
