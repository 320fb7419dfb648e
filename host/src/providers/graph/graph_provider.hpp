// The Microsoft Graph backend of one account. Its requests are built by the
// Graph request layer; here it is only what the registry creates.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "providers/account.hpp"
#include "runtime/sync.hpp"

namespace qv::providers {

struct GraphProvider {
  // Token holder of the account's Microsoft credential.
  std::shared_ptr<AccessTokenSource> tokens;
  // The sign-in configuration the holder was built with.
  std::string client_id;
  std::string tenant;
  // Bounds the account's Graph requests in flight.
  Semaphore limiter{4};
  // The well-known folder roles, filled once by the first folder listing.
  std::mutex roles_mutex;
  std::optional<std::map<std::string, std::string>> well_known_roles;
  // The HTTP client of the account's requests is added with the Graph
  // request layer.
};

// Client id: the record's, else the built-in Microsoft application id;
// tenant: the record's, else "common".
std::shared_ptr<GraphProvider> new_graph_provider(const AccountSettings& account, CredentialSource* credentials);

}  // namespace qv::providers
