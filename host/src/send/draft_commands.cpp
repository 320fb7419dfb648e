/*
 * Saves and deletes drafts for an account, choosing the path by the kind of provider. A Graph
 * account stores the draft or replaces it in a single call. Any other provider is treated as IMAP.
 * There, the message is built into MIME bytes, stored in the Drafts folder over the primary
 * session, and only after that is the replaced draft removed. A save answers with the new draft's
 * id as a JSON string, and a delete answers with JSON null.
 */
#include "send/draft_commands.hpp"
#include "base/core/log.hpp"

#include <cstdio>

#include "state/app_state.hpp"
#include "providers/graph/messages.hpp"
#include "providers/imap/pool.hpp"
#include "providers/provider.hpp"
#include "send/graph_outgoing.hpp"
#include "send/imap_drafts.hpp"

namespace qv::send {

Task<Result<json::Value>> save_draft(SendContext c, std::string account_id, OutgoingMessage message,
                                     std::string drafts_folder_id, std::optional<std::string> replace_id,
                                     std::optional<std::string> trash_folder_id) {
  auto checked = co_await account_for_sender(*c.state, account_id, message);
  if (!checked) co_return fail(std::move(checked).error());
  std::optional<AccountConfig> account = std::move(*checked);

  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  // Found by the registry but not in the list a moment ago: never store a
  // draft whose sender went unchecked.
  if (!account) co_return fail(AppError::account_not_found(account_id));

  if (auto* graph = (*provider)->graph()) {
    auto id = co_await graph_save_draft(*graph, message, replace_id);
    if (!id) co_return fail(std::move(id).error());
    co_return json::Value(std::move(*id));
  }

  // A provider without Graph is taken to be IMAP; the shared pointer keeps it alive across the
  // awaits below.
  std::shared_ptr<providers::ImapProvider> imap = *(*provider)->imap_ptr();
  auto built =
      build_mime_message(BuilderAccount{account->email, account->display_name}, message, true, c.send->build);
  if (!built) co_return fail(std::move(built).error());
  // The builder gives every message a Message-ID, by which the draft can be
  // found again when the server names no UID.
  const std::optional<std::string> message_id = built->message_id;
  // The lambda captures by reference; `built` and `message_id` live in the coroutine frame until
  // the session call ends.
  auto uid = co_await providers::with_imap_session<std::string>(
      *imap, imap->primary,
      [&](providers::ImapSession& s) { return imap_save_draft(s, drafts_folder_id, built->bytes, message_id); });
  if (!uid) co_return fail(std::move(uid).error());

  // Equal ids are skipped so the draft just stored is never removed. A failed removal is only
  // logged, and the save still answers with the new UID, so Drafts may then hold both copies.
  if (replace_id && *replace_id != *uid) {
    if (auto removed = co_await imap_delete_draft(*imap, drafts_folder_id, *replace_id, trash_folder_id); !removed)
      log::line("[draft] {}: couldn't remove the previous draft: {}", account->email, removed.error().display());
  }
  co_return json::Value(*uid);
}

Task<Result<json::Value>> delete_draft(SendContext c, std::string account_id, std::string drafts_folder_id,
                                       std::string draft_id, std::optional<std::string> trash_folder_id) {
  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  if (auto* graph = (*provider)->graph()) {
    // Graph deletes by message id alone, so the folder and Trash arguments are not used on this
    // path.
    const std::vector<std::string> ids{draft_id};
    if (auto r = co_await providers::graph_delete_messages(*graph, ids); !r) co_return fail(std::move(r).error());
    co_return json::Value(nullptr);
  }
  std::shared_ptr<providers::ImapProvider> imap = *(*provider)->imap_ptr();
  if (auto r = co_await imap_delete_draft(*imap, drafts_folder_id, draft_id, trash_folder_id); !r)
    co_return fail(std::move(r).error());
  co_return json::Value(nullptr);
}

}  // namespace qv::send
