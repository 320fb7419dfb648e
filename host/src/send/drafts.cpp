#include "send/drafts.hpp"
#include "base/core/log.hpp"

#include "accounts/mail_states.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "state/app_state.hpp"

namespace qv::send {

Task<Result<DraftSaved>> save_draft(SendContext c, std::string account_id, message::OutgoingMessage message,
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
  DraftIdentities* identities = caller.identities.get();
  std::optional<DraftIdentity> replaced;
  if (identities && replace_id) replaced = identities->of(caller.window, account_id, *replace_id);
  if (!listed && replaced) listed = replaced->uid_validity;
  // A save that replaces a draft is on record (on disk) before it begins,
  // and what it goes on to change of the draft in place as well, so that
  // whatever ends the app meanwhile, the next start settles it.
  std::optional<uint64_t> cut;
  if (caller.cut_off && replace_id)
    cut = caller.cut_off->begin({account_id, drafts_folder_id, message_id, *replace_id, trash_folder_id, listed, 0});
  providers::BeforeReplacing replacing;
  if (cut)
    replacing = [&cut_off = *caller.cut_off, id = *cut](const providers::ReplacedAttachments& r) {
      cut_off.replacing(id, r.before, r.added);
    };
  auto saved = co_await outgoing->save_draft(sender, message, drafts_folder_id, replace_id, trash_folder_id, services,
                                             listed, replacing);
  if (cut) caller.cut_off->end(*cut);
  if (!saved) {
    if (caller.unconfirmed && providers::save_outcome_unknown(saved.error()))
      caller.unconfirmed->remember(caller.window, account_id,
                                   UnconfirmedDraft{message_id, drafts_folder_id, trash_folder_id});
    co_return fail(std::move(saved).error());
  }
  if (const auto& kept = saved->previous_kept) {
    if (providers::folder_changed(*kept) && replaced && replaced->message_id) {
      // The folder was made again since: its UID names another message
      // now, so the draft replaced is looked for by its Message-ID.
      const std::vector<std::string> keep{saved->id};
      auto removed = co_await remove_copies(*outgoing, drafts_folder_id, *replaced->message_id, trash_folder_id, keep);
      if (!removed)
        log::line("[draft] {}: couldn't remove the previous draft: {}", log::account(account->id),
                  log::failure(removed.error()));
    } else {
      log::line("[draft] {}: couldn't remove the previous draft: {}", log::account(account->id), log::failure(*kept));
    }
  }
  if (identities) {
    if (replace_id && *replace_id != saved->id) identities->removed(caller.window, account_id, *replace_id);
    identities->learned(caller.window, account_id, saved->id,
                        DraftIdentity{saved->uid_validity, message_id, drafts_folder_id});
  }
  if (caller.unconfirmed) {
    // The new draft is newer than every copy the window's saves left.
    caller.unconfirmed->stand_in(caller.window, account_id);
    if (saved->attempt_lost)
      caller.unconfirmed->remember(
          caller.window, account_id,
          UnconfirmedDraft{message_id, drafts_folder_id, trash_folder_id, 0, false, saved->id});
    const std::optional<std::string> keep = saved->id;
    co_await settle_unconfirmed(*outgoing, *caller.unconfirmed, caller.window, account_id, keep);
  }
  co_return DraftSaved{std::move(saved->id), saved->uid_validity};
}

Task<Result<void>> delete_draft(SendContext c, std::string account_id, std::string drafts_folder_id,
                                std::string draft_id, std::optional<std::string> trash_folder_id,
                                std::optional<uint32_t> listed, DraftCaller caller) {
  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  std::optional<DraftIdentity> known;
  if (caller.identities) known = caller.identities->of(caller.window, account_id, draft_id);
  if (!listed && known) listed = known->uid_validity;
  auto outgoing = (*provider)->outgoing();
  auto removed = co_await outgoing->delete_draft(drafts_folder_id, draft_id, trash_folder_id, listed);
  if (!removed && providers::folder_changed(removed.error()) && known && known->message_id) {
    // The folder was made again since the window's save: its UID names
    // another message now, so the draft is looked for by its Message-ID.
    const std::vector<std::string> keep;
    auto by_id = co_await remove_copies(*outgoing, drafts_folder_id, *known->message_id, trash_folder_id, keep);
    if (!by_id) co_return fail(std::move(by_id).error());
    removed = Result<void>{};
  }
  if (removed && caller.identities) caller.identities->removed(caller.window, account_id, draft_id);
  co_return removed;
}

Task<void> settle_window_drafts(SendContext c, std::string account_id, DraftCaller caller) {
  if (!caller.unconfirmed) co_return;
  caller.unconfirmed->stand_in(caller.window, account_id);
  if (caller.unconfirmed->of(caller.window, account_id).empty()) co_return;
  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return;
  const std::optional<std::string> none;
  co_await settle_unconfirmed(*(*provider)->outgoing(), *caller.unconfirmed, caller.window, account_id, none);
}

Task<void> look_after_close(SendContext c, std::shared_ptr<UnconfirmedDrafts> drafts, std::string window,
                            std::shared_ptr<BackgroundTasks> tasks) {
  for (;;) {
    for (const auto& account_id : drafts->accounts(window)) {
      if (tasks->stopping()) co_return;
      auto provider = co_await account_provider(c, account_id);
      if (!provider) {
        // The account went: nothing is left to look in.
        for (const auto& d : drafts->of(window, account_id)) drafts->settled(window, account_id, d);
        continue;
      }
      const std::optional<std::string> none;
      co_await settle_unconfirmed(*(*provider)->outgoing(), *drafts, window, account_id, none);
    }
    if (drafts->end_lookups(window)) co_return;
    if (!co_await tasks->pause(drafts->timing().after_close_interval)) co_return;
  }
}

}  // namespace qv::send
