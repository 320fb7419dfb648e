#include "providers/imap/message_fetch.hpp"

#include <set>

#include "base/util/text.hpp"
#include "net/imap/command.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "providers/imap/exchange.hpp"
#include "providers/imap/uid_set.hpp"

namespace qv::providers {

Task<Result<FetchedMessage>> imap_fetch_full_message(Session& s, const std::string& folder_id,
                                                     const std::string& message_id, std::optional<uint32_t> listed) {
  auto uid = net::imap::parse_uid(message_id);
  if (!uid) co_return fail(imap_err(net::imap::ImapError::parse("message id is not a UID: " + text::clip(message_id))));
  // SELECT and the fetch go out together, one round trip instead of two
  // (RFC 3501 5.5). A SELECT that fails leaves no mailbox selected (RFC 3501
  // 6.3.1), so the fetch behind it fails as well, and the SELECT's answer
  // is the one reported.
  auto select_cmd = s.command("SELECT").sp().mailbox(folder_id).build();
  if (!select_cmd) co_return fail(imap_err(std::move(select_cmd).error()));
  auto fetch_cmd = s.command("UID FETCH").sp().raw(std::to_string(*uid)).sp().raw("(UID FLAGS BODY.PEEK[])").build();
  if (!fetch_cmd) co_return fail(imap_err(std::move(fetch_cmd).error()));
  std::vector<net::imap::Command> cmds;
  cmds.push_back(std::move(*select_cmd));
  cmds.push_back(std::move(*fetch_cmd));
  std::vector<net::imap::FetchData> got;
  // The SELECT's UIDVALIDITY: a source fetched under another one than the
  // id was listed under is another message's, and is dropped.
  std::optional<uint32_t> validity;
  auto r = co_await s.pipeline(std::move(cmds), [&](net::imap::Untagged&& u) {
    if (auto* f = std::get_if<net::imap::FetchData>(&u.data); f && f->uid == *uid) got.push_back(std::move(*f));
    if (auto* st = std::get_if<net::imap::StatusText>(&u.data);
        st && st->code && st->code->kind == net::imap::ResponseCode::Kind::UidValidity && st->code->number &&
        *st->code->number <= UINT32_MAX)
      validity = static_cast<uint32_t>(*st->code->number);
  });
  if (!r) co_return fail(imap_err(std::move(r).error()));
  for (auto& o : r->outcomes)
    if (!o) co_return fail(imap_err(std::move(o).error()));
  if (auto checked = check_listed_under(validity, listed); !checked) co_return fail(std::move(checked).error());
  if (r->unparsed) co_return fail(imap_err(*r->unparsed));
  if (got.empty()) co_return fail(AppError::plain("Message not found"));
  // The answer is the response with the body; a flag update of the same
  // message that came before it is not.
  net::imap::FetchData* pick = nullptr;
  for (auto& f : got)
    if (f.section("")) {
      pick = &f;
      break;
    }
  if (!pick) {
    // A response read only in part may have held the body: a source that
    // could not be read is an error, never an empty message.
    for (const auto& f : got)
      if (!f.unreadable_items.empty() || f.rest_unreadable)
        co_return fail(imap_err(net::imap::ImapError::parse("the message's source could not be read")));
    pick = &got.front();
  }
  FetchedMessage out;
  auto state = preview::imap_flag_state(pick->flags.value_or(std::vector<std::string>{}));
  out.unread = state.unread;
  out.flag_color = state.color;
  // The body is moved, not copied: a message may be tens of megabytes.
  const net::imap::BodySection* body = pick->section("");
  for (auto& sec : pick->sections)
    if (&sec == body && sec.data) out.raw = std::move(*sec.data);
  co_return out;
}

Task<Result<std::vector<PrefetchedSource>>> imap_prefetch(Session& s, const std::string& folder_id,
                                                          const std::vector<std::string>& message_ids,
                                                          std::optional<uint32_t> listed) {
  auto uids = uids_of_ids(message_ids);
  if (!uids) co_return fail(std::move(uids).error());
  std::set<uint32_t> asked(uids->begin(), uids->end());
  auto info = co_await select_folder(s, folder_id, true, listed);
  if (!info) co_return fail(std::move(info).error());
  std::vector<uint32_t> taken;
  for (const auto& set : uid_sets(*uids)) {
    auto sizes = co_await fetch_items(s, "UID FETCH", set, "(UID RFC822.SIZE)", [&](const net::imap::FetchData& f) {
      return f.uid && f.rfc822_size && asked.count(*f.uid);
    });
    if (!sizes) co_return fail(std::move(sizes).error());
    for (const auto& f : *sizes)
      if (*f.rfc822_size <= kPrefetchMaxSize) taken.push_back(*f.uid);
  }
  std::vector<PrefetchedSource> out;
  if (taken.empty()) co_return out;
  std::set<uint32_t> wanted(taken.begin(), taken.end());
  for (const auto& set : uid_sets(taken)) {
    auto got = co_await fetch_items(s, "UID FETCH", set, "(UID FLAGS BODY.PEEK[])", [&](const net::imap::FetchData& f) {
      return f.uid && wanted.count(*f.uid) && f.section("");
    });
    if (!got) co_return fail(std::move(got).error());
    for (auto& f : *got) {
      const net::imap::BodySection* body = f.section("");
      if (!body || !body->data) continue;
      PrefetchedSource p;
      p.uid = *f.uid;
      p.flags = f.flags.value_or(std::vector<std::string>{});
      // The body is moved, not copied.
      for (auto& sec : f.sections)
        if (&sec == body) p.raw = std::move(*sec.data);
      out.push_back(std::move(p));
    }
  }
  co_return out;
}

std::vector<mail::MessageDetail> prefetched_details(std::vector<PrefetchedSource> sources,
                                                    const std::string& folder_id) {
  std::vector<mail::MessageDetail> out;
  for (const auto& p : sources)
    if (auto d = mime::detail_from_source(p.raw, std::to_string(p.uid), folder_id, p.flags))
      out.push_back(std::move(*d));
  return out;
}

}  // namespace qv::providers
