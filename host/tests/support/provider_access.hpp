// Tests only: the backend state behind a provider's ports, for tests that
// check what the registry built (pool slots, token holders, Graph settings).
// The program itself reaches a provider through its ports alone.
#pragma once

#include "providers/graph/graph_provider.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/provider.hpp"

namespace qv::providers {

struct ProviderAccess {
  // The IMAP backend's state, or null for a Microsoft account.
  static ImapProvider* imap(const Provider& p) { return p.imap_.get(); }
  // The Graph backend's state, or null for an IMAP account.
  static GraphProvider* graph(const Provider& p) { return p.graph_.get(); }
};

}  // namespace qv::providers
