/*
 * Builds a Provider for an IMAP or Microsoft Graph account by wiring each of its parts to one
 * shared backend state, and keeps the registry of live providers. provider_for_account looks up
 * under a read lock, builds with no lock held and inserts under the write lock. It starts again
 * when forget_provider has counted a removal in between, so a provider built from a stale account
 * record is never stored.
 */
#include "providers/provider.hpp"

#include "providers/graph/attachments.hpp"
#include "providers/graph/graph_backend.hpp"
#include "providers/graph/graph_provider.hpp"
#include "providers/graph/inbox_watch.hpp"
#include "providers/graph/outgoing.hpp"
#include "providers/imap/attachments.hpp"
#include "providers/imap/environment.hpp"
#include "providers/imap/imap_backend.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/imap/inbox_watch.hpp"
#include "providers/imap/open_ahead.hpp"
#include "providers/imap/outgoing.hpp"

namespace qv::providers {

namespace {

// Graph keeps no connection of its own between requests: nothing to open.
class NothingToOpen final : public OpenAhead {
 public:
  Task<void> open() override { co_return; }
};

}  // namespace

// `p` is still whole for the earlier parts when it is moved into the last one, because members are
// initialized in declaration order and open_ahead_ is declared last; graph_ stays null.
Provider::Provider(std::shared_ptr<ImapProvider> p)
    : imap_(p),
      backend_(make_imap_backend(p)),
      outgoing_(make_imap_outgoing(p)),
      attachments_(make_imap_attachments(p)),
      inbox_watch_(make_imap_inbox_watch(p)),
      open_ahead_(make_imap_open_ahead(std::move(p))) {}
// imap_ stays null here; inbox_watch_ is the last member that uses `p`, so moving `p` into it is
// its last use.
Provider::Provider(std::shared_ptr<GraphProvider> p)
    : graph_(p),
      backend_(make_graph_backend(p)),
      outgoing_(make_graph_outgoing(p)),
      attachments_(make_graph_attachments(p)),
      inbox_watch_(make_graph_inbox_watch(std::move(p))),
      open_ahead_(std::make_shared<NothingToOpen>()) {}

std::shared_ptr<Provider> build_provider(const AccountSettings& account, const std::shared_ptr<ImapEnvironment>& env) {
  // Without an environment, a Graph provider gets no credentials source and default Graph
  // settings.
  if (account.kind == AccountKind::Microsoft)
    return std::make_shared<Provider>(
        new_graph_provider(account, env ? env->credentials.get() : nullptr, env ? env->graph : GraphSettings{}));
  return std::make_shared<Provider>(new_imap_provider(account, env));
}

Task<Result<std::shared_ptr<Provider>>> provider_for_account(ProviderRegistry& providers, AccountDirectory& accounts,
                                                             const std::shared_ptr<ImapEnvironment>& env,
                                                             const std::string& account_id) {
  while (true) {
    uint64_t removals = 0;
    {
      // The read lock ends with this block, before the account list is searched, so the registry's
      // lock and the account list's lock are never held together.
      auto read = co_await providers.lock().read();
      auto it = providers.value().find(account_id);
      if (it != providers.value().end()) co_return it->second;
      // This snapshot of the removal counter is compared under the write lock below to detect a
      // removal made while the record was read and the provider built.
      removals = providers.value().removals;
    }
    auto record = co_await accounts.find(account_id);
    if (!record) co_return fail(AppError::account_not_found(account_id));
    // The provider is built with no lock held.
    auto built = build_provider(*record, env);
    {
      auto write = co_await providers.lock().write();
      // An entry removed since the record was read: the record may be old
      // (or gone), so the provider built from it is not kept.
      if (providers.value().removals != removals) continue;
      // A concurrent caller may have inserted first; the later insertion wins.
      providers.value().insert_or_assign(account_id, built);
    }
    co_return built;
  }
}

Task<void> forget_provider(ProviderRegistry& providers, const std::string& account_id) {
  std::shared_ptr<Provider> removed;
  {
    auto write = co_await providers.lock().write();
    // The counter is raised even when there is no entry, so any look-up already in progress starts
    // again.
    ++providers.value().removals;
    auto it = providers.value().find(account_id);
    if (it == providers.value().end()) co_return;
    removed = std::move(it->second);
    providers.value().erase(it);
  }
  // `removed` is released here, outside the lock.
}

}  // namespace qv::providers
