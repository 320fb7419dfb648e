#include "providers/imap/message_listing.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "net/imap/command.hpp"
#include "preview/bodystructure.hpp"
#include "preview/summary.hpp"
#include "providers/imap/exchange.hpp"
#include "providers/imap/fetch_item.hpp"

namespace qv::providers {

namespace {

// A message's answer to the summary fetch. One that could be read only in
// part is an answer too: it is listed with what could be read of it.
bool has_summary_items(const net::imap::FetchData& f) { return f.uid && (f.body_structure || f.damaged()); }

}  // namespace

Task<Result<std::vector<std::pair<uint32_t, mail::MessageSummary>>>> imap_fetch_summaries(
    Session& s, std::vector<net::imap::FetchData> items, const std::string& folder_id, uint32_t* exists) {
  // A message read only in part stands for itself only when no whole answer
  // came for it (a damaged unsolicited FETCH of the same message is no
  // second message).
  std::set<uint32_t> whole;
  for (const auto& f : items)
    if (f.uid && f.body_structure && !f.damaged()) whole.insert(*f.uid);
  // A UID the server answered twice is one message: its first answer
  // counts (a whole one, when there is one).
  std::set<uint32_t> taken;
  std::vector<mail::FetchItem> converted;
  converted.reserve(items.size());
  for (const auto& f : items) {
    if (f.damaged() && f.uid && whole.count(*f.uid)) continue;
    if (f.uid && !taken.insert(*f.uid).second) continue;
    converted.push_back(to_fetch_item(f));
  }

  mail::PreviewContext ctx;
  ctx.folder_id = folder_id;
  for (const auto& it : converted) {
    if (!it.uid || !it.body_structure) continue;
    auto part = preview::choose_preview_part(*it.body_structure);
    if (part)
      ctx.parts.insert_or_assign(*it.uid, std::move(*part));
    else
      ctx.parts.erase(*it.uid);
  }
  // One partial fetch per preview part and size, all sent at once: the
  // groups cost one round trip together, not one each.
  std::map<std::pair<std::vector<uint32_t>, uint32_t>, std::vector<uint32_t>> groups;
  for (const auto& [uid, part] : ctx.parts) groups[{part.path, preview::preview_byte_count(part)}].push_back(uid);
  std::unordered_map<uint32_t, std::string> section_of;
  std::vector<net::imap::Command> fetches;
  for (auto& [key, uids] : groups) {
    std::sort(uids.begin(), uids.end());
    std::string section;
    for (size_t i = 0; i < key.first.size(); ++i) section += (i ? "." : "") + std::to_string(key.first[i]);
    for (uint32_t uid : uids) section_of.emplace(uid, section);
    std::string fetch_items = "(UID BODY.PEEK[" + section + "]<0." + std::to_string(key.second) + ">)";
    auto cmd = s.command("UID FETCH").sp().raw(join_uids(uids)).sp().raw(fetch_items).build();
    if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
    fetches.push_back(std::move(*cmd));
  }
  // The summaries are built from the header sections while the server reads
  // the preview parts: the fetches go out first, their replies are read
  // after, and the previews are added last.
  std::vector<preview::SummaryInProgress> building;
  building.reserve(converted.size());
  auto build = [&] {
    for (const auto& it : converted)
      if (auto b = preview::imap_summary_before_preview(it, folder_id)) building.push_back(std::move(*b));
  };
  if (!fetches.empty()) {
    // Only the section asked for each message counts: an unsolicited FETCH
    // (another client's flag change) carries none.
    const net::imap::Session::UntaggedSink sink = [&](net::imap::Untagged&& u) {
      auto* f = std::get_if<net::imap::FetchData>(&u.data);
      if (!f) track_exists(u, exists);
      if (!f || !f->uid) return;
      auto it = section_of.find(*f->uid);
      if (it == section_of.end()) return;
      for (auto& sec : f->sections)
        if (net::imap::iequals(sec.item, "BODY") && sec.section == it->second && sec.data)
          ctx.bytes.insert_or_assign(*f->uid, std::move(*sec.data));
    };
    auto sent = co_await s.send_pipeline(std::move(fetches), sink);
    if (!sent) co_return fail(imap_err(std::move(sent).error()));
    build();
    auto r = co_await s.finish_pipeline(std::move(*sent), sink);
    if (!r) co_return fail(imap_err(std::move(r).error()));
    for (auto& o : r->outcomes)
      if (!o) co_return fail(imap_err(std::move(o).error()));
    if (r->unparsed) co_return fail(imap_err(*r->unparsed));
  } else {
    build();
  }
  std::vector<std::pair<uint32_t, mail::MessageSummary>> out;
  out.reserve(building.size());
  for (auto& b : building) out.push_back(preview::imap_summary_with_preview(std::move(b), ctx));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  co_return out;
}

std::optional<mail::MessagePage> reusable_cached_page(std::optional<mail::MessagePage> cached, uint32_t offset,
                                                      std::optional<uint32_t> uid_validity) {
  if (!cached || offset != 0 || cached->messages.empty()) return std::nullopt;
  if (!cached->sync || !cached->sync->uid_validity || !uid_validity) return std::nullopt;
  if (*cached->sync->uid_validity != *uid_validity) return std::nullopt;
  // A page without a single UID cannot be refreshed by UID: fetch it anew.
  bool any = std::any_of(cached->messages.begin(), cached->messages.end(),
                         [](const mail::MessageSummary& m) { return uid_of(m).has_value(); });
  if (!any) return std::nullopt;
  return cached;
}

Task<Result<mail::MessagePage>> imap_list_messages(Session& s, const std::string& folder_id, uint32_t offset,
                                                   uint32_t limit, std::optional<mail::MessagePage> cached) {
  auto info = co_await select_folder(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  // Followed through every answer below: another client's EXPUNGE during
  // the refresh leaves fewer messages than the SELECT counted.
  uint32_t exists = info->exists;
  mail::MessagePage page;
  page.total = exists;
  page.sync = mail::SyncState{info->uid_validity, info->uid_next};
  if (exists == 0 || offset >= exists) co_return page;

  auto reuse = reusable_cached_page(std::move(cached), offset, info->uid_validity);
  if (reuse) {
    std::vector<uint32_t> uids;
    for (const auto& m : reuse->messages)
      if (auto u = uid_of(m)) uids.push_back(*u);
    uint32_t lo = *std::min_element(uids.begin(), uids.end());
    uint32_t hi = *std::max_element(uids.begin(), uids.end());
    // The sequence number of the newest cached message still there: every
    // message after it arrived since the page was cached. An EXPUNGE that
    // comes after its answer moves it down, as it moves every later message
    // (RFC 3501 7.4.1; a UID FETCH may carry one).
    uint32_t newest_cached = 0;
    std::unordered_map<uint32_t, preview::FlagState> map;
    auto flags_cmd = s.command("UID FETCH").sp().raw(net::imap::uid_range(lo, hi)).sp().raw("(UID FLAGS)").build();
    if (!flags_cmd) co_return fail(imap_err(std::move(flags_cmd).error()));
    auto flags = co_await s.run(std::move(*flags_cmd), [&](net::imap::Untagged&& u) {
      if (auto* f = std::get_if<net::imap::FetchData>(&u.data)) {
        if (!f->uid || !f->flags || *f->uid < lo || *f->uid > hi) return;
        map.insert_or_assign(*f->uid, preview::imap_flag_state(*f->flags));
        newest_cached = std::max(newest_cached, f->seq);
        return;
      }
      if (auto* e = std::get_if<net::imap::ExpungeData>(&u.data); e && e->seq <= newest_cached) --newest_cached;
      track_exists(u, &exists);
    });
    if (!flags) co_return fail(imap_err(std::move(flags).error()));
    std::vector<mail::MessageSummary> merged;
    for (auto& m : reuse->messages) {
      auto u = uid_of(m);
      if (!u) continue;
      auto it = map.find(*u);
      if (it == map.end()) continue;
      m.unread = it->second.unread;
      m.flag_color = it->second.color;
      m.flagged = it->second.color.has_value();
      merged.push_back(std::move(m));
    }
    uint64_t n = uint64_t(hi) + 1;
    if (reuse->sync && reuse->sync->uid_next) n = std::max<uint64_t>(n, *reuse->sync->uid_next);
    if (n <= UINT32_MAX && !(info->uid_next && *info->uid_next <= n)) {
      // Of what arrived, only the newest `limit` can be on the page: the
      // messages after the newest cached one, and among the last `limit`
      // by sequence number (sequence numbers follow UIDs). Asking "n:*"
      // would fetch a summary of everything since, however much that is,
      // to keep one page of it.
      const uint32_t span = limit == 0 ? 0 : limit - 1;
      const uint32_t first = std::max<uint32_t>(newest_cached + 1, exists > span ? exists - span : 1);
      if (limit > 0 && first <= exists) {
        const uint32_t last = exists;
        auto fresh = co_await fetch_items(
            s, "FETCH", std::to_string(first) + ":" + std::to_string(last), kSummaryItems,
            [&](const net::imap::FetchData& f) { return has_summary_items(f) && f.seq >= first && f.seq <= last; },
            &exists);
        if (!fresh) co_return fail(std::move(fresh).error());
        auto sums = co_await imap_fetch_summaries(s, std::move(*fresh), folder_id, &exists);
        if (!sums) co_return fail(std::move(sums).error());
        for (auto& [seq, m] : *sums) merged.push_back(std::move(m));
      }
    }
    if (exists > 0 && std::min(limit, exists) > merged.size()) {
      std::set<uint32_t> have;
      for (const auto& m : merged)
        if (auto u = uid_of(m)) have.insert(*u);
      uint32_t span = limit == 0 ? 0 : limit - 1;
      uint32_t start = std::max<uint32_t>(1, exists > span ? exists - span : 0);
      auto probe = co_await fetch_items(
          s, "FETCH", std::to_string(start) + ":" + std::to_string(exists), "(UID)",
          [&](const net::imap::FetchData& f) { return f.uid && f.seq >= start && f.seq <= exists; });
      if (!probe) co_return fail(std::move(probe).error());
      std::vector<uint32_t> missing;
      for (const auto& f : *probe)
        if (!have.count(*f.uid)) missing.push_back(*f.uid);
      if (!missing.empty()) {
        std::set<uint32_t> wanted(missing.begin(), missing.end());
        auto more = co_await fetch_items(
            s, "UID FETCH", join_uids(missing), kSummaryItems,
            [&](const net::imap::FetchData& f) { return has_summary_items(f) && wanted.count(*f.uid); });
        if (!more) co_return fail(std::move(more).error());
        auto sums = co_await imap_fetch_summaries(s, std::move(*more), folder_id);
        if (!sums) co_return fail(std::move(sums).error());
        for (auto& [seq, m] : *sums) merged.push_back(std::move(m));
      }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const mail::MessageSummary& a, const mail::MessageSummary& b) {
      auto ua = uid_of(a), ub = uid_of(b);
      if (ua && ub) return *ua > *ub;
      return ua.has_value() && !ub.has_value();
    });
    std::vector<mail::MessageSummary> unique;
    for (auto& m : merged)
      if (unique.empty() || !same_uid(unique.back().id, m.id)) unique.push_back(std::move(m));
    if (unique.size() > limit) unique.resize(limit);
    page.messages = std::move(unique);
    page.total = exists;
    page.has_more = exists > page.messages.size();
    co_return page;
  }

  const uint32_t end = exists - offset;
  const uint32_t span = limit == 0 ? 0 : limit - 1;
  const uint32_t start = std::max<uint32_t>(1, end > span ? end - span : 0);
  auto items = co_await fetch_items(
      s, "FETCH", std::to_string(start) + ":" + std::to_string(end), kSummaryItems,
      [&](const net::imap::FetchData& f) { return has_summary_items(f) && f.seq >= start && f.seq <= end; });
  if (!items) co_return fail(std::move(items).error());
  auto sums = co_await imap_fetch_summaries(s, std::move(*items), folder_id);
  if (!sums) co_return fail(std::move(sums).error());
  for (auto& [seq, m] : *sums) page.messages.push_back(std::move(m));
  page.has_more = start > 1;
  co_return page;
}

Task<Result<mail::MessagePage>> imap_search(Session& s, const std::string& folder_id, const std::string& query) {
  auto info = co_await select_folder(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  // A line break would end the command early and let the rest of the query
  // run as a command of its own.
  for (char c : query)
    if (c == '\r' || c == '\n' || c == '\0') co_return fail(imap_err(net::imap::ImapError::validate(c)));
  // Plain ASCII goes out as a quoted string, the form every server takes.
  // Other text is named UTF-8 and sent as a literal: without CHARSET a
  // server may take the criteria for US-ASCII (RFC 3501 6.4.4) and refuse
  // or miss the 8-bit bytes, which have no place in a quoted string anyway
  // (QUOTED-CHAR is 7-bit).
  const bool ascii =
      std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  auto search = s.command("UID SEARCH");
  if (ascii)
    search.sp().raw("TEXT").sp().quoted(query);
  else
    search.sp().raw("CHARSET UTF-8 TEXT").sp().literal(query);
  auto cmd = search.build();
  if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
  auto hits = co_await s.uid_search(std::move(*cmd));
  if (!hits && !ascii && hits.error().code == "BADCHARSET") {
    // A server without UTF-8 searching refuses the charset (RFC 3501
    // 6.4.4: NO [BADCHARSET]); asked once more without one, with the text
    // as a quoted string, many such servers still match it byte for byte.
    auto plain = s.command("UID SEARCH").sp().raw("TEXT").sp().quoted(query).build();
    if (!plain) co_return fail(imap_err(std::move(plain).error()));
    hits = co_await s.uid_search(std::move(*plain));
    using K = net::imap::ImapError::Kind;
    if (!hits && (hits.error().kind == K::No || hits.error().kind == K::Bad))
      co_return fail_plain("Search failed: the mail server can't search for text with these characters");
  }
  if (!hits) co_return fail(imap_err(std::move(hits).error()));
  std::set<uint32_t, std::greater<>> unique(hits->begin(), hits->end());
  mail::MessagePage page;
  page.total = static_cast<uint32_t>(unique.size());
  // The hits are UIDs of the mailbox as this SELECT found it: the page names
  // its UIDVALIDITY like a listing, so that an action on a hit is refused
  // once the folder was re-created rather than acting on a namesake.
  page.sync = mail::SyncState{info->uid_validity, info->uid_next};
  if (unique.empty()) co_return page;
  std::vector<uint32_t> top;
  for (uint32_t u : unique) {
    if (top.size() == kSearchMaxHits) break;
    top.push_back(u);
  }
  std::set<uint32_t> wanted(top.begin(), top.end());
  auto items = co_await fetch_items(s, "UID FETCH", join_uids(top), kSummaryItems, [&](const net::imap::FetchData& f) {
    return has_summary_items(f) && wanted.count(*f.uid);
  });
  if (!items) co_return fail(std::move(items).error());
  auto sums = co_await imap_fetch_summaries(s, std::move(*items), folder_id);
  if (!sums) co_return fail(std::move(sums).error());
  for (auto& [seq, m] : *sums) page.messages.push_back(std::move(m));
  co_return page;
}

}  // namespace qv::providers
