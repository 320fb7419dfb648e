/*
 * Two folder changes on an open session. Emptying selects the folder, marks every message \Deleted
 * and expunges. Creating learns the hierarchy delimiter from a LIST, builds the full encoded name,
 * creates and subscribes it, and returns the new Folder. A CREATE also counts as done when a
 * STATUS on the name answers afterwards. On a server whose only top-level mailbox is INBOX, a
 * failed top-level name is tried again below INBOX.
 */
#include "providers/imap/folder_changes.hpp"

#include <algorithm>

#include "net/imap/command.hpp"
#include "net/imap/mailbox_name.hpp"
#include "providers/imap/exchange.hpp"

namespace qv::providers {

Task<Result<void>> imap_empty_folder(Session& s, const std::string& folder_id) {
  auto info = co_await select_folder(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  // An empty folder returns at once, with no STORE or EXPUNGE sent.
  if (info->exists == 0) co_return Result<void>{};
  // A refused STORE returns before EXPUNGE, so nothing is removed.
  if (auto r = co_await run_command(s, std::move(s.command("STORE").sp().raw("1:* +FLAGS.SILENT (\\Deleted)"))); !r)
    co_return r;
  co_return co_await run_command(s, s.command("EXPUNGE"));
}

Task<Result<mail::Folder>> imap_create_folder(Session& s, const std::string& name,
                                              const std::optional<std::string>& parent) {
  std::string pattern;
  if (parent) pattern = *parent;
  // The reference is empty and the pattern is the parent, or empty; an empty pattern asks only for
  // the delimiter (RFC 3501).
  auto listed = co_await s.list("", pattern);
  if (!listed) co_return fail(imap_err(std::move(listed).error()));
  std::optional<char> delim;
  // Only the first entry carrying a delimiter field decides; a NUL delimiter (a flat server)
  // leaves delim unset.
  for (const auto& e : *listed)
    if (e.delimiter) {
      if (*e.delimiter) delim = e.delimiter;
      break;
    }
  // With delimiter '/', the name "a/b" is refused.
  if (delim && name.find(*delim) != std::string::npos)
    co_return fail(AppError::plain("Folder names can't contain \"" + std::string(1, *delim) + "\" on this server."));
  std::string encoded = net::imap::encode_mailbox_name(name);
  std::string full;
  if (!parent) {
    full = encoded;
  } else {
    if (!delim) co_return fail(AppError::plain("This server doesn't allow folders inside other folders."));
    // Parent "Work", delimiter '.', name "Notes" gives "Work.Notes"; the parent id is used as
    // listed, already encoded.
    full = *parent + *delim + encoded;
  }
  // (GCC 12 mishandles co_await inside && and || operands: each await
  // stands in a statement of its own here.)
  auto created = co_await run_command(s, std::move(s.command("CREATE").sp().mailbox(full)));
  // A refused CREATE still counts if STATUS answers, as for a folder that already exists.
  bool made = static_cast<bool>(created);
  if (!made) {
    auto st = co_await s.status(full, "(MESSAGES)");
    made = static_cast<bool>(st);
  }
  if (!made) {
    // The INBOX fallback applies only to a top-level name on a server with a delimiter.
    if (parent || !delim) co_return fail(std::move(created).error());
    auto top = co_await s.list("", "%");
    if (!top) co_return fail(imap_err(std::move(top).error()));
    bool only_inbox = std::all_of(top->begin(), top->end(),
                                  [](const net::imap::ListEntry& e) { return net::imap::iequals(e.name, "INBOX"); });
    if (!only_inbox) co_return fail(std::move(created).error());
    // For example "INBOX.Notes".
    std::string alt = "INBOX" + std::string(1, *delim) + encoded;
    auto alt_created = co_await run_command(s, std::move(s.command("CREATE").sp().mailbox(alt)));
    bool alt_made = static_cast<bool>(alt_created);
    if (!alt_made) {
      auto st = co_await s.status(alt, "(MESSAGES)");
      alt_made = static_cast<bool>(st);
    }
    // The error reported is the first CREATE's, not the fallback's.
    if (!alt_made) co_return fail(std::move(created).error());
    full = alt;
  }
  (void)co_await run_command(s, std::move(s.command("SUBSCRIBE").sp().mailbox(full)));
  mail::Folder f;
  f.id = full;
  f.name = name;
  if (full == "Archive") f.role = mail::FolderRole::Archive;
  // Depth counts delimiters, so "INBOX.Notes" with '.' has depth 1.
  f.depth = delim ? static_cast<uint32_t>(std::count(full.begin(), full.end(), *delim)) : 0;
  f.selectable = true;
  co_return f;
}

}  // namespace qv::providers
