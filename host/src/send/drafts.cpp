#include "send/drafts.hpp"
#include "base/core/log.hpp"

#include "accounts/mail_states.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "state/app_state.hpp"

namespace qv::send {

Task<Result<std::string>> save_draft(SendContext c, std::string account_id, message::OutgoingMessage message,
                                     std::string drafts_folder_id, std::optional<std::string> replace_id,
                                     std::optional<std::string> trash_folder_id, std::optional<uint32_t> listed) {
  auto checked = co_await account_for_sender(*c.state, account_id, message);
  if (!checked) co_return fail(std::move(checked).error());
  std::optional<AccountConfig> account = std::move(*checked);

  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  // Found by the registry but not in the list a moment ago: never store a
  // draft whose sender went unchecked.
  if (!account) co_return fail(AppError::account_not_found(account_id));

  const providers::OutgoingAccount sender = outgoing_account_from(*account);
  auto saved = co_await (*provider)->outgoing()->save_draft(sender, message, drafts_folder_id, replace_id,
                                                            trash_folder_id, *c.send, listed);
  if (!saved) co_return fail(std::move(saved).error());
  if (const auto& kept = saved->previous_kept)
    log::line("[draft] {}: couldn't remove the previous draft: {}", log::account(account->id), log::failure(*kept));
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
