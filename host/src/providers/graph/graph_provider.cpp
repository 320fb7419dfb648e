#include "providers/graph/graph_provider.hpp"

#include "oauth/builtin_clients.hpp"

namespace qv::providers {

std::shared_ptr<GraphProvider> new_graph_provider(const AccountSettings& account, CredentialSource* credentials) {
  auto p = std::make_shared<GraphProvider>();
  p->client_id = account.ms_client_id ? *account.ms_client_id : oauth::builtin_clients().microsoft_client_id;
  p->tenant = account.ms_tenant ? *account.ms_tenant : std::string("common");
  if (credentials) p->tokens = credentials->microsoft_tokens(account.id, p->client_id, p->tenant);
  return p;
}

}  // namespace qv::providers
