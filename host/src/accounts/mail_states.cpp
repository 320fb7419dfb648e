/*
 * Turns account records into the settings and sender data that the mail providers read, and builds
 * the one IMAP environment every backend shares. StoredCredentials reads passwords from the
 * credential store and hands out token sources: Microsoft ones wrap a TokenManager built at once,
 * while Google ones build theirs on the first token request. register_mail_states puts
 * MailServices among the managed states and points the account services' login checker at
 * whichever environment won registration. mail_environment and live_provider register the default
 * environment on first use, so lookups work even before start-up has called register_mail_states.
 */
#include "accounts/mail_states.hpp"

#include <mutex>

#include "accounts/manage_accounts.hpp"
#include "base/core/app_handle.hpp"
#include "providers/imap/connection.hpp"
#include "providers/imap/imap_provider.hpp"
#include "state/app_state.hpp"

namespace qv {

namespace {

// The time limit of a token refresh request (the holder's default).
constexpr std::chrono::milliseconds kTokenRequestLimit = std::chrono::seconds(30);

// Forwards every token request to one TokenManager fixed at construction; the Microsoft source
// uses it because its configuration needs no store read.
class HolderTokens : public providers::AccessTokenSource {
 public:
  explicit HolderTokens(std::shared_ptr<oauth::TokenManager> m) : m_(std::move(m)) {}
  Task<Result<std::string>> access_token() override { co_return co_await m_->get_access_token(); }

 private:
  std::shared_ptr<oauth::TokenManager> m_;
};

// Builds the Google holder on first use, when the client secret can be read
// from the store off the runtime's worker threads.
class LazyGoogleTokens : public providers::AccessTokenSource {
 public:
  LazyGoogleTokens(Runtime* rt, oauth::Endpoints ep, oauth::CredentialAccess store, std::string account_id,
                   std::string client_id, std::optional<std::string> secret)
      : rt_(rt),
        ep_(std::move(ep)),
        store_(std::move(store)),
        id_(std::move(account_id)),
        client_id_(std::move(client_id)),
        secret_(std::move(secret)) {}

  // The holder is read under the lock, but the secret lookup and the TokenManager construction run
  // unlocked, so a blocking store read never holds the mutex. Two first callers may each build a
  // manager; the lock taken afterwards keeps only the first one stored, and both callers then use
  // it.
  Task<Result<std::string>> access_token() override {
    std::shared_ptr<oauth::TokenManager> holder;
    {
      std::lock_guard g(m_);
      holder = holder_;
    }
    if (!holder) {
      // A record holding just the id and the secret given at construction is what the lookup
      // reads: the record's own secret first, else the entry stored under the id.
      AccountConfig record;
      record.id = id_;
      record.google_client_secret = secret_;
      // The lambda captures copies, so it stays valid when it runs on a blocking-pool thread while
      // this coroutine is suspended.
      auto find = [record, store = store_] { return google_client_secret_for(record, store); };
      std::optional<std::string> secret;
      // Without a runtime, the store is read on the calling thread.
      if (rt_)
        secret = co_await rt_->run_blocking(find);
      else
        secret = find();
      auto made = std::make_shared<oauth::TokenManager>(id_, oauth::google_oauth_config(client_id_, secret, ep_),
                                                        store_, kTokenRequestLimit, rt_);
      std::lock_guard g(m_);
      if (!holder_) holder_ = made;  // concurrent first callers share the first holder
      holder = holder_;
    }
    co_return co_await holder->get_access_token();
  }

 private:
  Runtime* rt_;
  oauth::Endpoints ep_;
  oauth::CredentialAccess store_;
  std::string id_, client_id_;
  std::optional<std::string> secret_;
  std::mutex m_;
  std::shared_ptr<oauth::TokenManager> holder_;
};

class ImapLoginChecker : public LoginChecker {
 public:
  explicit ImapLoginChecker(std::shared_ptr<providers::ImapEnvironment> env) : env_(std::move(env)) {}
  Task<Result<void>> check(const AccountConfig& account, std::optional<std::string> password) override {
    auto provider = providers::new_imap_provider(account_settings_from(account), env_);
    // A null password makes the connection use the stored credential or the token holder of the
    // record.
    auto session = co_await providers::imap_connect_with_timeout(*provider, std::move(password));
    if (!session) co_return fail(std::move(session).error());
    // The login was the check; whatever LOGOUT answers does not change it.
    (void)co_await (*session)->logout();
    (*session)->close();
    co_return Result<void>{};
  }

 private:
  std::shared_ptr<providers::ImapEnvironment> env_;
};

}  // namespace

// Only the fields the receiving side reads are copied; the display name and SMTP server go through
// outgoing_account_from instead.
providers::AccountSettings account_settings_from(const AccountConfig& a) {
  providers::AccountSettings s;
  s.id = a.id;
  s.kind = a.kind;
  s.email = a.email;
  s.username = a.username;
  s.imap = a.imap;
  s.ms_client_id = a.ms_client_id;
  s.ms_tenant = a.ms_tenant;
  s.google_client_id = a.google_client_id;
  s.google_client_secret = a.google_client_secret;
  return s;
}

providers::OutgoingAccount outgoing_account_from(const AccountConfig& a) {
  providers::OutgoingAccount o;
  o.email = a.email;
  o.display_name = a.display_name;
  o.username = a.username;
  o.smtp = a.smtp;
  return o;
}

StoredCredentials::StoredCredentials(Runtime* runtime, oauth::Endpoints endpoints, oauth::CredentialAccess store)
    : runtime_(runtime), endpoints_(std::move(endpoints)), store_(std::move(store)) {}

Task<Result<std::string>> StoredCredentials::stored_password(const std::string& account_id) {
  auto get = [store = store_, account_id] { return store.get(account_id); };
  // Store reads block, so with a runtime they go to its blocking pool; without one they run
  // inline.
  if (runtime_) co_return co_await runtime_->run_blocking(get);
  co_return get();
}

std::shared_ptr<providers::AccessTokenSource> StoredCredentials::google_tokens(
    const std::string& account_id, const std::string& client_id, const std::optional<std::string>& client_secret) {
  return std::make_shared<LazyGoogleTokens>(runtime_, endpoints_, store_, account_id, client_id, client_secret);
}

std::shared_ptr<providers::AccessTokenSource> StoredCredentials::microsoft_tokens(const std::string& account_id,
                                                                                  const std::string& client_id,
                                                                                  const std::string& tenant) {
  // Built eagerly: the Microsoft configuration needs only the client id, the tenant and the
  // endpoints, so no store read happens here.
  return std::make_shared<HolderTokens>(std::make_shared<oauth::TokenManager>(
      account_id, oauth::microsoft_oauth_config(client_id, tenant, endpoints_), store_, kTokenRequestLimit, runtime_));
}

Task<std::optional<providers::AccountSettings>> AccountListDirectory::find(const std::string& account_id) {
  // find_account returns a copy, so the settings are built after the list's lock is released.
  auto copy = co_await find_account(*state_, account_id);
  if (!copy) co_return std::nullopt;
  co_return account_settings_from(*copy);
}

std::shared_ptr<providers::ImapEnvironment> make_imap_environment(Runtime& runtime, oauth::Endpoints endpoints,
                                                                  net::TlsSettings tls) {
  auto env = std::make_shared<providers::ImapEnvironment>();
  env->tls = std::make_shared<net::TlsClientContext>(tls);
  // Microsoft accounts' mail requests go to the configured Graph endpoint.
  env->graph.base = endpoints.graph;
  // Secrets come from the system credential store, the constructor's default.
  env->credentials = std::make_shared<StoredCredentials>(&runtime, std::move(endpoints));
  return env;
}

std::shared_ptr<LoginChecker> imap_login_checker(std::shared_ptr<providers::ImapEnvironment> env) {
  return std::make_shared<ImapLoginChecker>(std::move(env));
}

void register_mail_states(AppHandle& app, std::shared_ptr<providers::ImapEnvironment> env) {
  // A null env is replaced by the default built from the account services' endpoints.
  if (!env) env = make_imap_environment(app.runtime(), account_services(app).endpoints);
  // manage may keep an environment registered earlier, so the login checker reads back the
  // registered MailServices rather than using env.
  app.states().manage(std::make_shared<MailServices>(MailServices{env}));
  // The environment that won registration serves the login check too.
  account_services(app).login_checker = imap_login_checker(app.state<MailServices>()->imap);
}

std::shared_ptr<providers::ImapEnvironment> mail_environment(AppHandle& app) {
  if (auto s = app.state<MailServices>()) return s->imap;
  register_mail_states(app);
  return app.state<MailServices>()->imap;
}

Task<Result<std::shared_ptr<providers::Provider>>> live_provider(AppHandle& app, const std::string& account_id) {
  auto state = app.state<AppState>();
  // Without an AppState no account list exists, so every id answers AccountNotFound.
  if (!state) co_return fail(AppError::account_not_found(account_id));
  AccountListDirectory directory(state);
  co_return co_await providers::provider_for_account(state->providers, directory, mail_environment(app), account_id);
}

}  // namespace qv
