/*
 * Saves and removes drafts in an IMAP folder and finds messages by their exact Message-ID. A save
 * APPENDs and takes the server's APPENDUID when there is one; otherwise it SELECTs the folder and
 * falls back to an exact Message-ID match, then to the largest UID there. Every Message-ID lookup
 * goes through equal_message_id_in_selected, which treats the server's HEADER search as candidates
 * only and keeps those whose fetched Message-ID equals the wanted one. imap_delete_draft chooses
 * between a plain expunge in the drafts folder and the Gmail sequence, which selects drafts, moves
 * the draft, then selects Trash and purges there on the same session.
 */
#include "providers/imap/drafts.hpp"

#include <algorithm>

#include "base/util/text.hpp"
#include "mime/message.hpp"
#include "net/imap/command.hpp"
#include "providers/imap/mailbox_ops.hpp"
#include "providers/imap/pool.hpp"

namespace qv::providers {

namespace {

// A non-UID id fails as an IMAP parse error, with the id clipped in the message, before any
// command is sent.
Result<uint32_t> draft_uid(const std::string& id) {
  auto uid = net::imap::parse_uid(id);
  if (!uid) return fail(imap_err(net::imap::ImapError::parse("message id is not a UID: " + text::clip(id))));
  return *uid;
}

// The UIDs of a UID SEARCH in the selected folder, with any IMAP error turned into an AppError.
Task<Result<std::vector<uint32_t>>> search(ImapSession& s, const std::string& criteria) {
  auto r = co_await s.uid_search(criteria);
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return std::move(*r);
}

// The Message-ID of a header section, with its angle brackets; none when
// the header does not parse or names none.
std::optional<std::string> message_id_of(const std::string& header) {
  auto parsed = mime::parse_message(header);
  if (!parsed) return std::nullopt;
  auto id = parsed->message_id();
  if (!id || id->empty()) return std::nullopt;
  // The parsed id comes without brackets, so they are added back to compare with the bracketed ids
  // callers pass: abc@host becomes "<abc@host>".
  return "<" + *id + ">";
}

// The UIDs in the selected folder of the messages whose Message-ID is
// exactly `message_id`. HEADER search matches substrings, case-insensitively
// (RFC 3501 6.4.4), so a short id also finds every message whose own id holds
// it; each hit's header is read and only equal ones are kept.
Task<Result<std::vector<uint32_t>>> equal_message_id_in_selected(ImapSession& s, const std::string& message_id) {
  // The id is sent quoted, so a space or double quote in it stays part of the search string.
  auto hits = co_await search(s, "HEADER Message-ID " + imap_quote(message_id));
  // An empty hit list is answered as is, so no FETCH is sent with an empty UID set.
  if (!hits || hits->empty()) co_return hits;
  // PEEK with only the Message-ID field leaves \Seen untouched and keeps the answer small.
  auto fetched = co_await s.uid_fetch(join_uids(*hits), "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
  if (!fetched) co_return fail(imap_err(std::move(fetched).error()));
  std::vector<uint32_t> equal;
  for (const auto& f : *fetched) {
    // Unsolicited FETCH answers (flag changes) may name other messages.
    if (!f.uid || std::find(hits->begin(), hits->end(), *f.uid) == hits->end()) continue;
    for (const auto& section : f.sections) {
      // The server echoes the section as "HEADER.FIELDS (MESSAGE-ID)", so only its first six
      // characters are compared, case-insensitively. Only the first header section with data is
      // judged for each message.
      if (!section.data || !text::iequals_ascii(std::string_view(section.section).substr(0, 6), "HEADER")) continue;
      // A header whose id does not parse gives none, which never equals a string, so that message
      // is left out.
      if (message_id_of(*section.data) == message_id) equal.push_back(*f.uid);
      break;
    }
  }
  // A UID may come in more than one FETCH response. Sorting and removing duplicates gives the
  // ascending list that lets callers take back() as the newest.
  std::sort(equal.begin(), equal.end());
  equal.erase(std::unique(equal.begin(), equal.end()), equal.end());
  co_return equal;
}

}  // namespace

Task<Result<std::vector<uint32_t>>> uids_with_message_id(ImapSession& s, const std::string& mailbox,
                                                         const std::string& message_id) {
  auto found = co_await uids_with_message_id_listed(s, mailbox, message_id);
  if (!found) co_return fail(std::move(found).error());
  co_return std::move(found->uids);
}

Task<Result<UidsWithMessageId>> uids_with_message_id_listed(ImapSession& s, const std::string& mailbox,
                                                            const std::string& message_id) {
  // The search runs in the selected folder, so the SELECT must come first; its UIDVALIDITY is what
  // the UIDs are answered under.
  auto selected = co_await s.select(mailbox);
  if (!selected) co_return fail(imap_err(std::move(selected).error()));
  auto found = co_await equal_message_id_in_selected(s, message_id);
  if (!found) co_return fail(std::move(found).error());
  co_return UidsWithMessageId{std::move(*found), selected->uid_validity};
}

Task<Result<DraftUid>> imap_save_draft(ImapSession& s, const std::string& mailbox, const std::string& bytes,
                                       const std::optional<std::string>& message_id) {
  auto appended = co_await s.append(mailbox, kDraftFlags, bytes);
  if (!appended) co_return fail(imap_err(std::move(appended).error()));
  // UIDPLUS names the new message outright; searching could pick another
  // copy of the same draft, or, by the fallback, a newer stranger.
  if (*appended && (*appended)->uid != 0) {
    // A UIDVALIDITY of 0 in the APPENDUID is given as none.
    const auto& a = **appended;
    co_return DraftUid{std::to_string(a.uid),
                       a.uid_validity != 0 ? std::optional<uint32_t>(a.uid_validity) : std::nullopt};
  }

  // Without an APPENDUID, the folder is selected so its UIDVALIDITY comes with whichever UID the
  // search finds.
  auto selected = co_await s.select(mailbox);
  if (!selected) co_return fail(imap_err(std::move(selected).error()));
  const std::optional<uint32_t> listed = selected->uid_validity;
  if (message_id) {
    auto found = co_await equal_message_id_in_selected(s, *message_id);
    if (!found) co_return fail(std::move(found).error());
    // The list is ascending, so back() is the largest matching UID.
    if (!found->empty()) co_return DraftUid{std::to_string(found->back()), listed};
  }
  auto all = co_await search(s, "ALL");
  if (!all) co_return fail(std::move(all).error());
  // SEARCH ALL need not be ordered, so the maximum is taken: {3, 9, 7} gives "9".
  if (!all->empty()) co_return DraftUid{std::to_string(*std::max_element(all->begin(), all->end())), listed};
  co_return fail_plain("The saved draft wasn't found");
}

Task<Result<std::optional<uint32_t>>> newest_with_message_id(ImapSession& s, const std::string& mailbox,
                                                             const std::string& message_id) {
  auto found = co_await uids_with_message_id(s, mailbox, message_id);
  if (!found) co_return fail(std::move(found).error());
  // No match is a success with no UID, not an error.
  if (found->empty()) co_return std::optional<uint32_t>{};
  co_return std::optional<uint32_t>(found->back());
}

Task<Result<void>> imap_delete_by_message_id(ImapSession& s, const std::string& drafts, const std::string& uid,
                                             const std::string& trash, std::optional<uint32_t> listed) {
  // A bad UID fails here, before the drafts folder is selected or anything is moved.
  auto number = draft_uid(uid);
  if (!number) co_return fail(std::move(number).error());
  const std::string set = std::to_string(*number);

  // With `listed`, a changed UIDVALIDITY fails with kFolderChanged before the UID is used.
  auto selected = co_await select_folder(s, drafts, false, listed);
  if (!selected) co_return fail(std::move(selected).error());

  std::optional<std::string> message_id;
  {
    auto fetched = co_await s.uid_fetch(set, "(UID BODY.PEEK[HEADER])");
    if (!fetched) co_return fail(imap_err(std::move(fetched).error()));
    for (const auto& f : *fetched) {
      const auto* header = f.section("HEADER");
      if (!header) continue;
      // A HEADER section without data leaves message_id as none, so the draft is moved but not
      // purged.
      if (header->data) message_id = message_id_of(*header->data);
      break;
    }
  }

  const std::vector<std::string> ids{set};
  if (auto moved = co_await imap_move_messages(s, drafts, ids, trash, listed); !moved)
    co_return fail(std::move(moved).error());
  // Without a Message-ID there is nothing to find the moved copy by, so the draft stays in Trash.
  if (!message_id) co_return Result<void>{};

  // This lookup SELECTs the trash folder, so the STORE and EXPUNGE below act there.
  auto found = co_await uids_with_message_id(s, trash, *message_id);
  if (!found) co_return fail(std::move(found).error());
  if (found->empty()) co_return Result<void>{};
  // All equal copies are flagged. UID EXPUNGE is limited to these UIDs, so other \Deleted messages
  // in Trash are not removed.
  const std::string copies = join_uids(*found);
  if (auto r = co_await run_command(
          s, std::move(s.command("UID STORE").sp().raw(copies).sp().raw("+FLAGS.SILENT (\\Deleted)")));
      !r)
    co_return r;
  co_return co_await run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(copies)));
}

Task<Result<void>> imap_delete_draft(ImapProvider& p, const std::string& drafts, const std::string& uid,
                                     const std::optional<std::string>& trash, std::optional<uint32_t> listed) {
  // Only a Gmail account whose trash differs from the drafts folder takes the move-and-purge path;
  // any other account expunges in the drafts folder.
  if (p.account.kind == AccountKind::Gmail && trash && *trash != drafts) {
    const std::string& to = *trash;
    co_return co_await with_imap_session<void>(
        p, p.primary, [&](ImapSession& s) { return imap_delete_by_message_id(s, drafts, uid, to, listed); });
  }
  const std::vector<std::string> ids{uid};
  co_return co_await with_imap_session<void>(p, p.primary,
                                             [&](ImapSession& s) { return imap_expunge_uids(s, drafts, ids, listed); });
}

}  // namespace qv::providers
