/*
 * Builds what a contacts fetch needs for one account from the app's account services: a check that
 * the grant's credential entry exists, the grant's OAuth settings, and a token holder over that
 * entry. Credential-store reads run on the runtime's blocking pool.
 */
#include "contacts/grant.hpp"

#include "accounts/manage_accounts.hpp"
#include "contacts/services.hpp"
#include "contacts/source_config.hpp"
#include "oauth/builtin_clients.hpp"

namespace qv::contacts {

Task<bool> grant_stored(AppHandle& app, const std::string& account_id) {
  auto get = account_services(app).credentials.get;
  std::string entry = contacts_entry(account_id);
  // The lookup's result is reduced to bool, so a missing entry and a failed read both answer
  // false.
  bool stored = co_await app.runtime().run_blocking([&] { return static_cast<bool>(get(entry)); });
  co_return stored;
}

Task<Expected<oauth::OAuthConfig, std::string>> grant_config(AppHandle& app, const AccountConfig& account) {
  // A refused source returns before any credential-store read.
  if (auto refusal = contact_source_refusal(account)) co_return unexpected(std::move(*refusal));
  const auto& services = account_services(app);
  std::optional<std::string> secret;
  // Only Gmail looks up a client secret; other kinds pass an empty one.
  if (account.kind == AccountKind::Gmail) {
    auto store = services.credentials;
    auto found = co_await app.runtime().run_blocking([&] { return google_client_secret_for(account, store); });
    secret = std::move(found);
  }
  co_return contact_source_config(account, secret, oauth::builtin_clients().microsoft_client_id, services.endpoints);
}

std::shared_ptr<oauth::TokenManager> grant_tokens(AppHandle& app, const std::string& account_id,
                                                  oauth::OAuthConfig config) {
  // The contacts request limit also bounds the token holder's own requests.
  return std::make_shared<oauth::TokenManager>(contacts_entry(account_id), std::move(config),
                                               account_services(app).credentials, contacts_services(app).request_limit,
                                               &app.runtime());
}

}  // namespace qv::contacts
