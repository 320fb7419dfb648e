/*
 * Delivers a message for the Send button in three steps, in this order: check the sender against
 * the account's addresses, get the account's provider, then hand the message to that provider's
 * outgoing send. The provider comes from the context's held slot when it holds one for this
 * account; otherwise it comes from the registry, and the first look-up fills the slot. A send
 * whose Sent copy failed still succeeds: the failure is logged and, when the context has a queue
 * for it, the unfiled copy is queued there to be filed later.
 */
#include "send/delivery.hpp"
#include "base/core/log.hpp"

#include "accounts/mail_states.hpp"
#include "message/from_address.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "send/sent_copies.hpp"
#include "state/accounts.hpp"
#include "state/app_state.hpp"

namespace qv::send {

Task<Result<std::shared_ptr<providers::Provider>>> account_provider(const SendContext& c,
                                                                    const std::string& account_id) {
  // True only when the context holds a slot for this very account; a slot for another account is
  // neither used nor filled.
  const bool holds = c.held && c.held->account_id == account_id;
  if (holds && c.held->provider) co_return c.held->provider;
  AccountListDirectory directory(c.state);
  auto found = co_await providers::provider_for_account(c.state->providers, directory, c.mail->imap, account_id);
  // Filling the shared slot makes every copy of the context reuse this provider for the rest of
  // the send, clean-up included.
  if (found && holds) c.held->provider = *found;
  co_return found;
}

void hold_provider(SendContext& c, const std::string& account_id) {
  // Copies of `c` made before this call keep the earlier slot; only those made afterwards share
  // this one, which starts empty and is filled by account_provider.
  c.held = std::make_shared<HeldProvider>(HeldProvider{account_id});
}

Task<Result<std::optional<AccountConfig>>> account_for_sender(AppState& state, const std::string& id,
                                                              message::OutgoingMessage& message) {
  std::optional<AccountConfig> account = co_await find_account(state, id);
  // An unknown account is a success with no record, so the provider look-up reports it with its
  // own error.
  if (!account) co_return std::optional<AccountConfig>{};
  message::SenderAccount sender{account->email, account->display_name, account->aliases};
  auto from = message::check_from_address(sender, message.from);
  // The sender check's own error is returned unchanged, and nothing has connected yet.
  if (!from) co_return fail(std::move(from).error());
  message.from = std::move(*from);
  co_return account;
}

Task<Result<void>> deliver_message(SendContext c, std::string account_id, message::OutgoingMessage message,
                                   std::optional<std::string> sent_folder_id) {
  auto checked = co_await account_for_sender(*c.state, account_id, message);
  if (!checked) co_return fail(std::move(checked).error());
  std::optional<AccountConfig> account = std::move(*checked);

  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());

  // The registry found the account, so it was only added after the first
  // look-up: treat it as unknown rather than send without a sender check.
  if (!account) co_return fail(AppError::account_not_found(account_id));

  const providers::OutgoingAccount sender = outgoing_account_from(*account);
  auto sent = co_await (*provider)->outgoing()->send(sender, message, sent_folder_id, *c.send);
  if (!sent) co_return fail(std::move(sent).error());
  if (const auto& copy = sent->sent_copy_failure) {
    log::line("[send] {}: couldn't file a copy in {}: {}", log::account(account->id),
              sent_folder_id->empty() ? std::string("Sent") : *sent_folder_id, log::failure(*copy));
    // Queued only when a queue exists and the send named the unfiled copy's Message-ID; its bytes
    // are moved into the waiting copy.
    if (c.sent_copies && sent->unfiled_message_id) {
      // Named: g++ 12 mishandles aggregate temporaries inside a coroutine.
      WaitingCopy waiting{account->id, *sent_folder_id, *sent->unfiled_message_id, std::move(sent->unfiled_bytes),
                          {},          message.subject};
      c.sent_copies->keep(waiting);
    }
  }
  co_return Result<void>{};
}

}  // namespace qv::send
