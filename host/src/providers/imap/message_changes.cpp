#include "providers/imap/message_changes.hpp"

#include "net/imap/command.hpp"
#include "providers/imap/exchange.hpp"
#include "providers/imap/uid_set.hpp"

namespace qv::providers {

namespace {

// The step's failure, with a failed connection made final: the session is
// marked broken and the error is no longer one the pool retries on. Its
// text says the move may have happened: the COPY may have been carried out
// before the connection went, and the caller must reload, not try again.
Result<void> not_repeated(Session& s, Result<void> r) {
  if (r || !r.error().is_connection_error()) return r;
  s.broken_flag()->store(true);
  return fail_plain(r.error().display() + "; the messages may have been moved");
}

}  // namespace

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
    // UID MOVE of named UIDs is safe to repeat (a second run finds them
    // gone), so a connection that fails under it is left to the pool's
    // retry. Only the server's refusal (NO, BAD) falls back to copying; a
    // server without MOVE refuses it whether or not it announced the list.
    auto cmd = s.command("UID MOVE").sp().raw(set).sp().mailbox(target).build();
    if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
    auto moved = co_await s.run(std::move(*cmd));
    if (moved) continue;
    using K = net::imap::ImapError::Kind;
    if (moved.error().kind != K::No && moved.error().kind != K::Bad) co_return fail(imap_err(moved.error()));
    // No MOVE (RFC 6851) here: copy, mark deleted, expunge. A COPY is not
    // safe to repeat (a second one makes a second copy), so from here a
    // connection that fails ends the operation with no retry.
    auto copied = co_await run_command(s, std::move(s.command("UID COPY").sp().raw(set).sp().mailbox(target)));
    if (!copied) co_return not_repeated(s, std::move(copied));
    auto marked =
        co_await run_command(s, std::move(s.command("UID STORE").sp().raw(set).sp().raw("+FLAGS.SILENT (\\Deleted)")));
    if (!marked) co_return not_repeated(s, std::move(marked));
    // With UIDPLUS (RFC 4315) only the moved messages are expunged; a plain
    // EXPUNGE would also remove every other message of the folder that
    // another client had marked \Deleted.
    Result<void> expunged;
    if (s.has_capability("UIDPLUS"))
      expunged = co_await run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(set)));
    else
      expunged = co_await run_command(s, s.command("EXPUNGE"));
    if (!expunged) co_return not_repeated(s, std::move(expunged));
  }
  co_return Result<void>{};
}

}  // namespace qv::providers
