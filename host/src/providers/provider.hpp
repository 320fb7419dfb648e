// A live mail backend: IMAP or Microsoft Graph, shared by reference
// counting between the registry and the operations that use it.
//
// The folder and message operations dispatch on it:
//   std::visit(overloaded{
//     [&](const std::shared_ptr<ImapProvider>& p) -> Task<...> { ... },
//     [&](const std::shared_ptr<GraphProvider>& p) -> Task<...> { ... }}, provider);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include "providers/graph/graph_provider.hpp"
#include "providers/imap/imap_provider.hpp"
#include "runtime/sync.hpp"

namespace qv::providers {

using Provider = std::variant<std::shared_ptr<ImapProvider>, std::shared_ptr<GraphProvider>>;

inline ImapProvider* as_imap(const Provider& p) {
  auto* i = std::get_if<std::shared_ptr<ImapProvider>>(&p);
  return i ? i->get() : nullptr;
}
inline GraphProvider* as_graph(const Provider& p) {
  auto* g = std::get_if<std::shared_ptr<GraphProvider>>(&p);
  return g ? g->get() : nullptr;
}

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// The registry: account id -> live provider, behind its reader-writer lock
// (the `providers` field of the application state).
using ProviderMap = RwCell<std::map<std::string, Provider>>;

// Builds the backend of an account record: Graph for "microsoft", IMAP for
// every other kind. No I/O.
Provider build_provider(const AccountSettings& account, const std::shared_ptr<ImapEnvironment>& env);

// The account's live provider, built on first use. The only error is
// AccountNotFound. Never holds the registry's lock and the account list's
// lock at once, nor any lock while building.
Task<Result<Provider>> provider_for_account(ProviderMap& providers, AccountDirectory& accounts,
                                            const std::shared_ptr<ImapEnvironment>& env,
                                            const std::string& account_id);

// Removes the account's entry (the account commands call this after they
// change or remove an account). Operations holding the old provider finish
// with it.
Task<void> forget_provider(ProviderMap& providers, const std::string& account_id);

}  // namespace qv::providers
