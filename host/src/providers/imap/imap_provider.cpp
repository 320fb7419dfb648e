/*
 * Builds an ImapProvider and fresh connection slots, each slot's last-used time taken from the
 * environment's clock.
 */
#include "providers/imap/imap_provider.hpp"

namespace qv::providers {

ConnectionSlot new_connection_slot(const ImapEnvironment& env) {
  ConnectionSlot s;
  s.last_used = env.now();
  return s;
}

std::shared_ptr<ImapProvider> new_imap_provider(AccountSettings account, std::shared_ptr<ImapEnvironment> env) {
  auto p = std::make_shared<ImapProvider>();
  // A token holder is made only when both a client id and a credential store exist, before the
  // account is moved in.
  if (account.google_client_id && env->credentials) {
    // An empty secret means none.
    std::optional<std::string> secret = account.google_client_secret;
    if (secret && secret->empty()) secret.reset();
    p->oauth = env->credentials->google_tokens(account.id, *account.google_client_id, secret);
  }
  p->account = std::move(account);
  p->primary.slot = new_connection_slot(*env);
  p->background.slot = new_connection_slot(*env);
  p->env = std::move(env);
  return p;
}

}  // namespace qv::providers
