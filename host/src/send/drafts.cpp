#include "send/drafts.hpp"
#include "base/core/log.hpp"

#include "accounts/mail_states.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "state/app_state.hpp"

namespace qv::send {

namespace {

// After a save from the window succeeded: each draft an earlier save of the
// window left unconfirmed is looked for, and removed when there. Settled
// ones (removed, or not there) are forgotten; the rest wait for the next
// save.
Task<void> settle_unconfirmed(providers::OutgoingMail& outgoing, const DraftCaller& caller,
                              const std::string& account_id, const std::string& saved_id,
                              const std::optional<std::string>& trash_folder_id) {
  for (const auto& d : caller.unconfirmed->of(caller.window, account_id)) {
    auto found = co_await outgoing.find_draft(d.drafts_folder_id, d.message_id);
    if (!found) {
      log::line("[draft] {}: couldn't look for an unconfirmed draft: {}", log::account(account_id),
                log::failure(found.error()));
      continue;
    }
    if (*found && **found != saved_id) {
      auto removed = co_await outgoing.delete_draft(d.drafts_folder_id, **found, trash_folder_id, std::nullopt);
      if (!removed) {
        log::line("[draft] {}: couldn't remove an unconfirmed draft: {}", log::account(account_id),
                  log::failure(removed.error()));
        continue;
      }
    }
    caller.unconfirmed->settled(caller.window, account_id, d);
  }
}

}  // namespace

Task<Result<std::string>> save_draft(SendContext c, std::string account_id, message::OutgoingMessage message,
                                     std::string drafts_folder_id, std::optional<std::string> replace_id,
                                     std::optional<std::string> trash_folder_id, std::optional<uint32_t> listed,
                                     DraftCaller caller) {
  auto checked = co_await account_for_sender(*c.state, account_id, message);
  if (!checked) co_return fail(std::move(checked).error());
  std::optional<AccountConfig> account = std::move(*checked);

  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  // Found by the registry but not in the list a moment ago: never store a
  // draft whose sender went unchecked.
  if (!account) co_return fail(AppError::account_not_found(account_id));

  const providers::OutgoingAccount sender = outgoing_account_from(*account);
  // The draft's Message-ID is chosen here, so that a save the server leaves
  // unconfirmed can be looked for by the next one.
  providers::OutgoingServices services = *c.send;
  const std::string message_id = message::message_id_for(services.build);
  services.build.message_id = message_id;
  auto outgoing = (*provider)->outgoing();
  auto saved =
      co_await outgoing->save_draft(sender, message, drafts_folder_id, replace_id, trash_folder_id, services, listed);
  if (!saved) {
    if (caller.unconfirmed && providers::save_outcome_unknown(saved.error()))
      caller.unconfirmed->remember(caller.window, account_id, UnconfirmedDraft{message_id, drafts_folder_id});
    co_return fail(std::move(saved).error());
  }
  if (const auto& kept = saved->previous_kept)
    log::line("[draft] {}: couldn't remove the previous draft: {}", log::account(account->id), log::failure(*kept));
  if (caller.unconfirmed) co_await settle_unconfirmed(*outgoing, caller, account_id, saved->id, trash_folder_id);
  co_return std::move(saved->id);
}

Task<Result<void>> delete_draft(SendContext c, std::string account_id, std::string drafts_folder_id,
                                std::string draft_id, std::optional<std::string> trash_folder_id,
                                std::optional<uint32_t> listed) {
  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  co_return co_await (*provider)->outgoing()->delete_draft(drafts_folder_id, draft_id, trash_folder_id, listed);
}

}  // namespace qv::send
