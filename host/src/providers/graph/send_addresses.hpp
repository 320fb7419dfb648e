// The extra addresses a Microsoft mailbox may send from: its "smtp:" proxy
// addresses.
#pragma once

#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

// The "smtp:" entries (lower case: additional addresses; "SMTP:" is the
// primary) of a GET /me?$select=proxyAddresses answer, in order, no names.
std::vector<mail::EmailAddress> proxy_send_addresses(const json::Value& me);

// GET /me?$select=proxyAddresses, read as above.
Task<Result<std::vector<mail::EmailAddress>>> graph_send_addresses(GraphProvider& p);

}  // namespace qv::providers
