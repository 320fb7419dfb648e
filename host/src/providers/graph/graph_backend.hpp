// The Microsoft Graph form of the mail backend, over the request layer
// (at most four requests in flight per account, retries as written there).
#pragma once

#include <memory>

#include "providers/graph/graph_provider.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

std::shared_ptr<MailBackend> make_graph_backend(std::shared_ptr<GraphProvider> provider);

}  // namespace qv::providers
