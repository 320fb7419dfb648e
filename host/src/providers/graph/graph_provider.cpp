/*
 * Holds the provider's guarded state. The role map and the lazily made HTTP client are read and
 * set under one mutex, m_. new_graph_provider fills in the sign-in configuration and asks the
 * credential source for a token holder.
 */
#include "providers/graph/graph_provider.hpp"

#include "oauth/builtin_clients.hpp"

namespace qv::providers {

std::optional<RoleMap> GraphProvider::well_known_roles() const {
  std::lock_guard g(m_);
  return roles_;
}

void GraphProvider::set_well_known_roles(RoleMap roles) {
  std::lock_guard g(m_);
  // The first map set wins. Later calls leave it as it is, so two listings that race cannot
  // replace roles that were already stored.
  if (!roles_) roles_ = std::move(roles);
}

std::shared_ptr<net::http::Client> GraphProvider::http(const asio::any_io_executor& ex) {
  std::lock_guard g(m_);
  // Only the first caller's executor is used. Later callers get the same client, whatever executor
  // they pass.
  if (!http_) {
    net::http::ClientOptions options;
    options.timeout = std::chrono::milliseconds(0);
    options.silence = settings.timing.silence;
    http_ = net::http::Client::create(ex, options);
  }
  return http_;
}

std::shared_ptr<GraphProvider> new_graph_provider(const AccountSettings& account, CredentialSource* credentials,
                                                  const GraphSettings& settings) {
  auto p = std::make_shared<GraphProvider>();
  p->client_id = account.ms_client_id ? *account.ms_client_id : oauth::builtin_clients().microsoft_client_id;
  p->tenant = account.ms_tenant ? *account.ms_tenant : std::string("common");
  p->settings = settings;
  // With no credential source, `tokens` stays empty.
  if (credentials) p->tokens = credentials->microsoft_tokens(account.id, p->client_id, p->tenant);
  return p;
}

}  // namespace qv::providers
