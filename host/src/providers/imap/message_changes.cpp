#include "providers/imap/message_changes.hpp"

#include "net/imap/command.hpp"
#include "providers/imap/exchange.hpp"
#include "providers/imap/uid_set.hpp"

namespace qv::providers {

Task<Result<void>> imap_uid_store(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                  const std::string& flag_text, std::optional<uint32_t> listed) {
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select_folder(s, folder_id, false, listed);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets)
    if (auto r = co_await run_command(s, std::move(s.command("UID STORE").sp().raw(set).sp().raw(flag_text))); !r)
      co_return r;
  co_return Result<void>{};
}

Task<Result<void>> imap_expunge_uids(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                     std::optional<uint32_t> listed) {
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select_folder(s, folder_id, false, listed);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets) {
    if (auto r = co_await run_command(
            s, std::move(s.command("UID STORE").sp().raw(set).sp().raw("+FLAGS.SILENT (\\Deleted)")));
        !r)
      co_return r;
    if (auto r = co_await run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(set))); !r) co_return r;
  }
  co_return Result<void>{};
}

Task<Result<void>> imap_move_messages(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                      const std::string& target, std::optional<uint32_t> listed) {
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select_folder(s, folder_id, false, listed);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets) {
    auto moved = co_await run_command(s, std::move(s.command("UID MOVE").sp().raw(set).sp().mailbox(target)));
    if (moved) continue;
    // No MOVE (RFC 6851) here: copy, mark deleted, expunge.
    if (auto r = co_await run_command(s, std::move(s.command("UID COPY").sp().raw(set).sp().mailbox(target))); !r)
      co_return r;
    if (auto r = co_await run_command(
            s, std::move(s.command("UID STORE").sp().raw(set).sp().raw("+FLAGS.SILENT (\\Deleted)")));
        !r)
      co_return r;
    // With UIDPLUS (RFC 4315) only the moved messages are expunged; a plain
    // EXPUNGE would also remove every other message of the folder that
    // another client had marked \Deleted.
    Result<void> expunged;
    if (s.has_capability("UIDPLUS"))
      expunged = co_await run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(set)));
    else
      expunged = co_await run_command(s, s.command("EXPUNGE"));
    if (!expunged) co_return expunged;
  }
  co_return Result<void>{};
}

}  // namespace qv::providers
