#include "providers/imap/folder_listing.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/util/text.hpp"
#include "net/imap/command.hpp"
#include "net/imap/mailbox_name.hpp"
#include "providers/imap/exchange.hpp"

namespace qv::providers {

namespace {

std::optional<mail::FolderRole> attribute_role(const std::string& a) {
  using R = mail::FolderRole;
  static const std::pair<const char*, R> table[] = {
      {"\\All", R::All},   {"\\Archive", R::Archive}, {"\\Drafts", R::Drafts}, {"\\Flagged", R::Flagged},
      {"\\Junk", R::Junk}, {"\\Sent", R::Sent},       {"\\Trash", R::Trash}};
  for (const auto& [name, role] : table)
    if (net::imap::iequals(a, name)) return role;
  return std::nullopt;
}

// Which STATUS answer (LIST-STATUS or STATUS) holds the counts of each
// listed name, or none. A server may spell the mailbox in its answer
// otherwise than its LIST did, so names are compared as IMAP compares them:
// INBOX in any letter case (RFC 3501 5.1), other names byte for byte, then,
// for a name no answer spells exactly, the same name decoded from modified
// UTF-7 (a server that echoes UTF-8), then in another ASCII letter case.
// Each answer counts for one folder only, so two folders whose names differ
// only in case never share one.
std::vector<const net::imap::StatusData*> match_counts(const std::vector<std::string>& names,
                                                       const std::vector<net::imap::StatusData>& answers) {
  std::vector<const net::imap::StatusData*> out(names.size(), nullptr);
  std::vector<bool> used(answers.size(), false);
  using Key = std::string (*)(const std::string&);
  const Key keys[] = {
      [](const std::string& n) { return net::imap::iequals(n, "INBOX") ? std::string("INBOX") : n; },
      [](const std::string& n) {
        return net::imap::iequals(n, "INBOX") ? std::string("INBOX") : net::imap::decode_mailbox_name(n);
      },
      [](const std::string& n) { return text::to_lower_ascii(net::imap::decode_mailbox_name(n)); },
  };
  for (Key key : keys) {
    std::unordered_map<std::string, std::vector<size_t>> waiting;  // answers by key, in arrival order
    for (size_t a = 0; a < answers.size(); ++a)
      if (!used[a]) waiting[key(answers[a].mailbox)].push_back(a);
    std::set<std::string_view> matched;
    for (size_t n = 0; n < names.size(); ++n) {
      if (out[n] || names[n].empty()) continue;
      auto it = waiting.find(key(names[n]));
      if (it == waiting.end() || it->second.empty()) continue;
      // The last answer for a name counts (a server may repeat one).
      const size_t a = it->second.back();
      it->second.pop_back();
      out[n] = &answers[a];
      used[a] = true;
      matched.insert(answers[a].mailbox);
    }
    // A repeated answer of a folder matched already is no other folder's.
    for (size_t a = 0; a < answers.size(); ++a)
      if (!used[a] && matched.count(answers[a].mailbox)) used[a] = true;
  }
  return out;
}

}  // namespace

std::optional<mail::FolderRole> mailbox_role_by_name(std::string_view name) {
  using R = mail::FolderRole;
  // The listed names are modified UTF-7, so every letter that can match is
  // ASCII: ASCII lower-casing gives the same comparison as full lower-casing.
  const std::string lower = text::to_lower_ascii(name);
  static const std::pair<const char*, R> table[] = {
      {"sent", R::Sent},          {"sent mail", R::Sent},      {"sent items", R::Sent},
      {"sent messages", R::Sent}, {"drafts", R::Drafts},       {"trash", R::Trash},
      {"bin", R::Trash},          {"deleted items", R::Trash}, {"deleted messages", R::Trash},
      {"junk", R::Junk},          {"spam", R::Junk},           {"junk email", R::Junk},
      {"junk e-mail", R::Junk},   {"archive", R::Archive},     {"archives", R::Archive}};
  for (const auto& [n, role] : table)
    if (lower == n) return role;
  return std::nullopt;
}

Task<Result<std::vector<mail::Folder>>> imap_list_folders(Session& s) {
  // The folders' counts: with LIST-STATUS (RFC 5819) the LIST answers them
  // itself; otherwise one STATUS per folder, all sent at once and awaited
  // together, so the listing costs two round trips whatever the number of
  // folders. A STATUS response names its mailbox, which is how it finds its
  // folder (see match_counts); a folder whose answer did not come is marked
  // as having no counts, not given 0 and 0.
  //
  // A LIST with RETURN options answers only the options asked for, and the
  // folder roles need the special-use attributes (RFC 6154 5.1: a server
  // may leave them out unless RETURN (SPECIAL-USE) asks for them; Dovecot
  // does). So LIST-STATUS is used only beside SPECIAL-USE, and asks for both.
  const bool list_status = s.has_capability("LIST-STATUS") && s.has_capability("SPECIAL-USE");
  std::vector<net::imap::ListEntry> listed;
  std::vector<net::imap::StatusData> answers;
  auto collect = [&](net::imap::Untagged&& u) {
    if (auto* l = std::get_if<net::imap::ListEntry>(&u.data))
      listed.push_back(std::move(*l));
    else if (auto* st = std::get_if<net::imap::StatusData>(&u.data))
      answers.push_back(std::move(*st));
  };
  {
    auto b = s.command("LIST");
    b.sp().mailbox("").sp().mailbox("*");
    if (list_status) b.raw(" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))");
    auto cmd = b.build();
    if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
    // The counts of the selected mailbox would come from this session's own
    // view (Dovecot's LIST-STATUS and STATUS both answer it so), which a
    // message delivered since it last synchronised has not reached: the
    // mailbox is left first, in the same round trip.
    auto leave = co_await s.leave_selected();
    if (!leave) co_return fail(imap_err(std::move(leave).error()));
    std::vector<net::imap::Command> cmds = std::move(*leave);
    cmds.push_back(std::move(*cmd));
    auto r = co_await s.pipeline(std::move(cmds), collect);
    if (!r) co_return fail(imap_err(std::move(r).error()));
    if (!r->outcomes.back()) co_return fail(imap_err(std::move(r->outcomes.back()).error()));
    if (r->unparsed) co_return fail(imap_err(*r->unparsed));
  }
  struct Entry {
    std::string name;
    std::optional<char> delim;
    std::optional<mail::FolderRole> attr_role;
    bool selectable = true;
    std::optional<mail::FolderRole> role;
  };
  std::vector<Entry> entries;
  for (auto& l : listed) {
    Entry e{std::move(l.name), l.delimiter, std::nullopt, true, std::nullopt};
    for (const auto& a : l.attributes) {
      if (net::imap::iequals(a, "\\Noselect"))
        e.selectable = false;
      else if (auto r = attribute_role(a))
        e.attr_role = r;
    }
    entries.push_back(std::move(e));
  }
  std::optional<std::string> container, prefix;
  for (const auto& e : entries)
    if (!e.selectable && (e.name == "[Gmail]" || e.name == "[Google Mail]")) {
      container = e.name;
      prefix = e.name + std::string(1, e.delim && *e.delim ? *e.delim : '/');
      break;
    }
  if (!list_status) {
    std::vector<net::imap::Command> statuses;
    for (const auto& e : entries) {
      if (!e.selectable || (container && e.name == *container)) continue;
      // A name the client will not send costs only that folder's counts.
      if (auto cmd = s.command("STATUS").sp().mailbox(e.name).sp().raw("(MESSAGES UNSEEN)").build())
        statuses.push_back(std::move(*cmd));
    }
    if (!statuses.empty()) {
      auto r = co_await s.pipeline(std::move(statuses), collect);
      // A refused STATUS costs only its folder's counts. A lost connection
      // fails the listing instead: a list of zero counts would be cached as
      // if true.
      if (!r) {
        AppError e = imap_err(std::move(r).error());
        if (e.is_connection_error()) co_return fail(std::move(e));
      }
    }
  }
  std::vector<std::string> counted;
  counted.reserve(entries.size());
  for (const auto& e : entries) counted.push_back(e.selectable ? e.name : std::string());
  const auto counts = match_counts(counted, answers);
  std::set<mail::FolderRole> by_attr, given;
  for (const auto& e : entries)
    if (e.attr_role) by_attr.insert(*e.attr_role);
  for (auto& e : entries) {
    std::optional<mail::FolderRole> cand;
    if (net::imap::iequals(e.name, "INBOX"))
      cand = mail::FolderRole::Inbox;
    else if (e.attr_role)
      cand = e.attr_role;
    else if (auto r = mailbox_role_by_name(e.name); r && !by_attr.count(*r))
      cand = r;
    if (cand && given.insert(*cand).second) e.role = cand;
  }
  std::vector<mail::Folder> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (container && e.name == *container) continue;
    std::string piece = e.name;
    uint32_t depth = 0;
    if (e.delim && *e.delim) {
      size_t last = e.name.rfind(*e.delim);
      depth = static_cast<uint32_t>(std::count(e.name.begin(), e.name.end(), *e.delim));
      if (last != std::string::npos) piece = e.name.substr(last + 1);
    }
    if (prefix && e.name.rfind(*prefix, 0) == 0 && depth > 0) --depth;
    mail::Folder f;
    f.id = e.name;
    f.role = e.role;
    f.depth = depth;
    f.selectable = e.selectable;
    f.name = e.role == mail::FolderRole::Inbox ? "Inbox" : net::imap::decode_mailbox_name(piece);
    if (e.selectable) {
      if (const net::imap::StatusData* st = counts[i]) {
        auto clamp = [](std::optional<uint64_t> v) {
          return static_cast<uint32_t>(std::min<uint64_t>(v.value_or(0), UINT32_MAX));
        };
        f.total = clamp(st->get("MESSAGES"));
        f.unread = clamp(st->get("UNSEEN"));
      } else {
        f.counts_known = false;
      }
    }
    out.push_back(std::move(f));
  }
  co_return out;
}

}  // namespace qv::providers
