/*
 * Runs the IMAP mailbox operations over a Session: converting mailbox names to and from modified
 * UTF-7, building pages of message summaries with previews, search, folder listing with counts and
 * roles, fetching whole messages, prefetching details, and flag, expunge, move, empty and create
 * changes. Most operations SELECT the folder first, because the UID commands that follow act on
 * the selected mailbox. Message data arrives through the `fetch` helper, whose `keep` filter drops
 * unsolicited responses, and imap_fetch_summaries turns the FetchData it returns into summaries,
 * pipelining one partial body fetch per preview group. Every session failure is wrapped by
 * imap_err, so callers see only AppError.
 */
#include "providers/imap/mailbox_ops.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "preview/detail.hpp"
#include "net/imap/command.hpp"
#include "preview/bodystructure.hpp"
#include "preview/summary.hpp"
#include "providers/imap/fetch_item.hpp"
#include "providers/imap/uid_set.hpp"
#include "base/util/base64.hpp"
#include "base/util/text.hpp"

namespace qv::providers {

namespace {

AppError imap_err(ImapError e) { return AppError::imap(std::move(e)); }

using Keep = std::function<bool(const imap::FetchData&)>;

// FETCH or UID FETCH of a set the caller built from numbers; only the
// responses `keep` accepts are answers.
Task<Result<std::vector<imap::FetchData>>> fetch(Session& s, const char* name, const std::string& set,
                                                 std::string_view items, Keep keep) {
  // The command is "<name> <set> <items>" with set and items inserted raw, so the caller must pass
  // valid IMAP syntax. A build failure returns before anything is sent.
  auto cmd = s.command(name).sp().raw(set).sp().raw(items).build();
  if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
  std::vector<imap::FetchData> out;
  // Untagged responses that are not FETCH (EXISTS, EXPUNGE, ...) are dropped. FETCH responses that
  // `keep` rejects, such as flag updates of messages outside the set, never reach the result.
  auto r = co_await s.run(std::move(*cmd), [&](imap::Untagged&& u) {
    if (auto* f = std::get_if<imap::FetchData>(&u.data))
      if (keep(*f)) out.push_back(std::move(*f));
  });
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return out;
}

Task<Result<imap::MailboxInfo>> select(Session& s, const std::string& folder, bool read_only = false) {
  auto r = co_await s.select(folder, read_only);
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return std::move(*r);
}

// A response counts as a summary only with both UID and BODYSTRUCTURE; a bare FLAGS update of the
// same message fails this test.
bool has_summary_items(const imap::FetchData& f) { return f.uid && f.body_structure; }

// Message ids are UIDs in decimal text; an id that parse_uid rejects gives nullopt.
std::optional<uint32_t> uid_of(const mail::MessageSummary& m) { return imap::parse_uid(m.id); }

// Compares the parsed values, so two ids that both fail to parse compare equal (nullopt ==
// nullopt).
bool same_uid(const std::string& a, const std::string& b) { return imap::parse_uid(a) == imap::parse_uid(b); }

// ---- modified UTF-7 ----------------------------------------------------------

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decodes one modified BASE64 run (the text between '&' and '-') to UTF-8. Any malformed run gives
// nullopt, so decode_mailbox_name can keep the original characters instead.
std::optional<std::string> decode_run(std::string_view enc) {
  std::string b64(enc);
  // In modified BASE64 ',' stands for '/'; it is mapped back before the alphabet lookup.
  std::replace(b64.begin(), b64.end(), ',', '/');
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    // strchr would also find the string's terminator for a NUL character, so NUL is rejected
    // before the lookup.
    const char* p = c ? std::strchr(kB64, c) : nullptr;
    if (!p) return std::nullopt;
    // Each character adds 6 bits, and a byte is emitted once 8 or more are pending. At most 7 bits
    // stay pending, so only the low bits of acc matter. Four characters give 24 bits, that is 3
    // bytes, with nothing left over.
    acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Three characters give 18 bits (2 bytes, 2 left over) and two give 12 (1 byte, 4 left over).
  // Those leftover bits must all be zero. A single character gives 6 bits and no byte, so it is
  // rejected.
  if (bits >= 6) return std::nullopt;  // a lone character carries no whole byte
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  std::string out;
  // The bytes are big-endian UTF-16 units. An odd trailing byte is ignored by the `i + 1 < size`
  // test.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
    uint32_t cp = u;
    // A high surrogate must be followed by a low one. For example 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      uint32_t lo = (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

// Writes the pending UTF-16 units as one "&...-" run and empties `run`. An empty run writes
// nothing, so it may be called before every printable character.
void encode_utf7_run(std::string& out, std::vector<uint16_t>& run) {
  if (run.empty()) return;
  std::string bytes;
  for (uint16_t u : run) {
    // The units are split into big-endian byte pairs, the order decode_run reads them back in.
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  }
  // RFC 3501 5.1.3: modified BASE64 omits the "=" padding and writes "," for "/".
  std::string enc = base64_encode(bytes);
  while (!enc.empty() && enc.back() == '=') enc.pop_back();
  std::replace(enc.begin(), enc.end(), '/', ',');
  out += '&';
  out += enc;
  out += '-';
  run.clear();
}

// Next code point of UTF-8 text; an invalid byte counts as U+FFFD.
uint32_t next_code_point(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
  // continuation byte or 0xF8 and above gives 0. Either that or a sequence that runs past the end
  // yields U+FFFD and moves on by one byte.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    // A byte inside the sequence that is not 10xxxxxx: only the lead byte is consumed, so the next
    // call starts again at the byte after it.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// Maps the RFC 6154 special-use attributes to roles, ignoring letter case. Any other attribute,
// such as \HasChildren, gives nullopt.
std::optional<mail::FolderRole> attribute_role(const std::string& a) {
  using R = mail::FolderRole;
  static const std::pair<const char*, R> table[] = {{"\\All", R::All},       {"\\Archive", R::Archive},
                                                    {"\\Drafts", R::Drafts}, {"\\Flagged", R::Flagged},
                                                    {"\\Junk", R::Junk},     {"\\Sent", R::Sent},
                                                    {"\\Trash", R::Trash}};
  for (const auto& [name, role] : table)
    if (imap::iequals(a, name)) return role;
  return std::nullopt;
}

}  // namespace

// For commands whose untagged responses are not needed: only the tagged outcome decides success.
Task<Result<void>> imap_run_command(Session& s, imap::CommandBuilder b) {
  auto cmd = b.build();
  if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
  auto r = co_await s.run(std::move(*cmd));
  if (!r) co_return fail(imap_err(std::move(r).error()));
  co_return Result<void>{};
}

// ---- names -------------------------------------------------------------------

std::string decode_mailbox_name(std::string_view name) {
  std::string out;
  // Text before the first '&' is copied as it stands. Each '&' piece is then split at its first
  // '-'. For example "A&-B" gives the piece "-B" with an empty run, which becomes "&", and then
  // the rest "B", so the result is "A&B".
  size_t amp = name.find('&');
  out.append(name.substr(0, amp));
  while (amp != std::string_view::npos) {
    size_t next = name.find('&', amp + 1);
    // A piece runs from just after this '&' to the next '&' or to the end of the name.
    std::string_view piece = name.substr(amp + 1, next == std::string_view::npos ? std::string_view::npos : next - amp - 1);
    size_t dash = piece.find('-');
    std::string_view enc = piece.substr(0, dash);
    std::string_view rest = dash == std::string_view::npos ? std::string_view{} : piece.substr(dash + 1);
    if (enc.empty()) {
      out += '&';
    } else if (auto text = decode_run(enc)) {
      out += *text;
    } else {
      // A run that fails to decode is written back literally, so a malformed name still shows its
      // text.
      out += '&';
      out.append(enc);
      out += '-';
    }
    out.append(rest);
    amp = next;
  }
  return out;
}

// Printable ASCII (0x20 to 0x7E) is written directly after any pending run is flushed, and '&' is
// written as "&-". Everything else is queued as UTF-16. For example, "Café" writes "Caf", queues
// U+00E9, and flushes it at the end. The bytes 0x00 0xE9 encode to "AOk=", the padding is dropped,
// and the result is "Caf&AOk-".
std::string encode_mailbox_name(std::string_view name) {
  std::string out;
  std::vector<uint16_t> run;
  size_t i = 0;
  while (i < name.size()) {
    uint32_t cp = next_code_point(name, i);
    if (cp >= 0x20 && cp <= 0x7E) {
      encode_utf7_run(out, run);
      if (cp == '&') out += "&-";
      else out += static_cast<char>(cp);
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      run.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      run.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      run.push_back(static_cast<uint16_t>(cp));
    }
  }
  // Flushes a run still pending at the end of the name.
  encode_utf7_run(out, run);
  return out;
}

// Matches the whole name only, after ASCII lower-casing: "SENT" matches but "Archive/Sent" does
// not. imap_list_folders passes full names, so only top-level folders get a role by name.
std::optional<mail::FolderRole> mailbox_role_by_name(std::string_view name) {
  using R = mail::FolderRole;
  // The listed names are modified UTF-7, so every letter that can match is
  // ASCII: ASCII lower-casing gives the same comparison as full lower-casing.
  const std::string lower = text::to_lower_ascii(name);
  static const std::pair<const char*, R> table[] = {
      {"sent", R::Sent},           {"sent mail", R::Sent},         {"sent items", R::Sent},
      {"sent messages", R::Sent},  {"drafts", R::Drafts},          {"trash", R::Trash},
      {"bin", R::Trash},           {"deleted items", R::Trash},    {"deleted messages", R::Trash},
      {"junk", R::Junk},           {"spam", R::Junk},              {"junk email", R::Junk},
      {"junk e-mail", R::Junk},    {"archive", R::Archive},        {"archives", R::Archive}};
  for (const auto& [n, role] : table)
    if (lower == n) return role;
  return std::nullopt;
}

std::string imap_quote(std::string_view text) { return imap::quote_string(text); }

// Writes the UIDs comma-separated in the given order, for example {3,7,9} gives "3,7,9", with no
// ranges formed. An empty vector gives an empty string.
std::string join_uids(const std::vector<uint32_t>& uids) {
  std::string out;
  for (size_t i = 0; i < uids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(uids[i]);
  }
  return out;
}

// ---- summaries ---------------------------------------------------------------

Task<Result<std::vector<std::pair<uint32_t, mail::MessageSummary>>>> imap_fetch_summaries(
    Session& s, std::vector<imap::FetchData> items, const std::string& folder_id) {
  // Each FetchData is converted once. Both the preview-part choice and the summary building below
  // read from `converted`.
  std::vector<mail::FetchItem> converted;
  converted.reserve(items.size());
  for (const auto& f : items) converted.push_back(to_fetch_item(f));

  // Parts are keyed by UID. When one UID comes twice, its last response decides, and erase removes
  // a part that an earlier response of it had chosen.
  mail::PreviewContext ctx;
  ctx.folder_id = folder_id;
  for (const auto& it : converted) {
    if (!it.uid || !it.body_structure) continue;
    auto part = preview::choose_preview_part(*it.body_structure);
    if (part) ctx.parts.insert_or_assign(*it.uid, std::move(*part));
    else ctx.parts.erase(*it.uid);
  }
  // One partial fetch per preview part and size, all sent at once: the
  // groups cost one round trip together, not one each.
  std::map<std::pair<std::vector<uint32_t>, uint32_t>, std::vector<uint32_t>> groups;
  // Messages that share a part path and a byte count share one command. UIDs 5 and 9, both with
  // path {1,2} and count 2048, give "UID FETCH 5,9 (UID BODY.PEEK[1.2]<0.2048>)".
  for (const auto& [uid, part] : ctx.parts) groups[{part.path, preview::preview_byte_count(part)}].push_back(uid);
  std::unordered_map<uint32_t, std::string> section_of;
  std::vector<imap::Command> fetches;
  for (auto& [key, uids] : groups) {
    std::sort(uids.begin(), uids.end());
    std::string section;
    for (size_t i = 0; i < key.first.size(); ++i) section += (i ? "." : "") + std::to_string(key.first[i]);
    // Records the section asked for each UID, so the sink can match replies. Each UID lands in
    // exactly one group because ctx.parts is keyed by UID.
    for (uint32_t uid : uids) section_of.emplace(uid, section);
    // BODY.PEEK leaves \Seen unset, so building a preview does not mark a message read.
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
  // Items for which imap_summary_before_preview gives nothing are left out of the page.
  auto build = [&] {
    for (const auto& it : converted)
      if (auto b = preview::imap_summary_before_preview(it, folder_id)) building.push_back(std::move(*b));
  };
  if (!fetches.empty()) {
    // Only the section asked for each message counts: an unsolicited FETCH
    // (another client's flag change) carries none.
    const imap::Session::UntaggedSink sink = [&](imap::Untagged&& u) {
      auto* f = std::get_if<imap::FetchData>(&u.data);
      if (!f || !f->uid) return;
      auto it = section_of.find(*f->uid);
      if (it == section_of.end()) return;
      for (auto& sec : f->sections)
        if (imap::iequals(sec.item, "BODY") && sec.section == it->second && sec.data)
          ctx.bytes.insert_or_assign(*f->uid, std::move(*sec.data));
    };
    // The order matters: send, build summaries while the server works, then read the replies.
    // Swapping build after finish_pipeline would only lose the overlap.
    auto sent = co_await s.send_pipeline(std::move(fetches), sink);
    if (!sent) co_return fail(imap_err(std::move(sent).error()));
    build();
    auto r = co_await s.finish_pipeline(std::move(*sent), sink);
    if (!r) co_return fail(imap_err(std::move(r).error()));
    // Any single failed fetch fails the whole summary step, as does a response that could not be
    // parsed.
    for (auto& o : r->outcomes)
      if (!o) co_return fail(imap_err(std::move(o).error()));
    if (r->unparsed) co_return fail(imap_err(std::move(*r->unparsed)));
  } else {
    build();
  }
  std::vector<std::pair<uint32_t, mail::MessageSummary>> out;
  out.reserve(building.size());
  for (auto& b : building) out.push_back(preview::imap_summary_with_preview(std::move(b), ctx));
  // Sorted by the pair's first number, highest first. stable_sort keeps equal numbers in build
  // order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  co_return out;
}

// A cached page is reused only for the first page (offset 0), when it is non-empty and both its
// UIDVALIDITY and the server's are known and equal. In any other case nullopt sends the caller
// down the full fetch.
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
  // The SELECT answer gives the total and the sync state. The page carries them even when it holds
  // no messages.
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  const uint32_t exists = info->exists;
  mail::MessagePage page;
  page.total = exists;
  page.sync = mail::SyncState{info->uid_validity, info->uid_next};
  // An empty folder, or an offset at or past the end, returns a page with a total and no messages.
  if (exists == 0 || offset >= exists) co_return page;

  auto reuse = reusable_cached_page(std::move(cached), offset, info->uid_validity);
  if (reuse) {
    std::vector<uint32_t> uids;
    for (const auto& m : reuse->messages)
      if (auto u = uid_of(m)) uids.push_back(*u);
    // uids is non-empty here: reusable_cached_page refuses a page without a single UID.
    uint32_t lo = *std::min_element(uids.begin(), uids.end());
    uint32_t hi = *std::max_element(uids.begin(), uids.end());
    // One UID FETCH of lo:hi refreshes the flags. Cached messages absent from the reply have been
    // expunged and are dropped by the lookup below.
    auto flags = co_await fetch(s, "UID FETCH", imap::uid_range(lo, hi), "(UID FLAGS)", [&](const imap::FetchData& f) {
      return f.uid && f.flags && *f.uid >= lo && *f.uid <= hi;
    });
    if (!flags) co_return fail(std::move(flags).error());
    std::unordered_map<uint32_t, preview::FlagState> map;
    for (const auto& f : *flags) map.insert_or_assign(*f.uid, preview::imap_flag_state(*f.flags));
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
    // n is the first UID the cache cannot know: the larger of hi+1 and the cached UIDNEXT. With hi
    // 120 and cached UIDNEXT 125, n is 125. If the server's UIDNEXT is also 125 nothing is
    // fetched; if it is 130, "125:*" is fetched.
    uint64_t n = uint64_t(hi) + 1;
    if (reuse->sync && reuse->sync->uid_next) n = std::max<uint64_t>(n, *reuse->sync->uid_next);
    // n above UINT32_MAX cannot be written as a UID, so no new messages are looked for then.
    if (n <= UINT32_MAX && !(info->uid_next && *info->uid_next <= n)) {
      const uint32_t from = static_cast<uint32_t>(n);
      auto fresh = co_await fetch(s, "UID FETCH", imap::uid_range(from, std::nullopt), kSummaryItems,
                                  [&](const imap::FetchData& f) { return has_summary_items(f); });
      if (!fresh) co_return fail(std::move(fresh).error());
      auto sums = co_await imap_fetch_summaries(s, std::move(*fresh), folder_id);
      if (!sums) co_return fail(std::move(sums).error());
      // "n:*" with n above every UID still answers the highest message.
      for (auto& [seq, m] : *sums)
        if (auto u = uid_of(m); u && *u >= from) merged.push_back(std::move(m));
    }
    // Too few messages: the newest `limit` sequence numbers are probed for their UIDs. With 500
    // messages and limit 50, span is 49, start is 451 and "FETCH 451:500 (UID)" is sent. UIDs not
    // yet held are then fetched as summaries.
    if (std::min(limit, exists) > merged.size()) {
      std::set<uint32_t> have;
      for (const auto& m : merged)
        if (auto u = uid_of(m)) have.insert(*u);
      // With limit 0, span is 0 and start equals exists, so only the newest message is probed; the
      // resize below then empties the page.
      uint32_t span = limit == 0 ? 0 : limit - 1;
      uint32_t start = std::max<uint32_t>(1, exists > span ? exists - span : 0);
      auto probe = co_await fetch(s, "FETCH", std::to_string(start) + ":" + std::to_string(exists), "(UID)",
                                  [&](const imap::FetchData& f) { return f.uid && f.seq >= start && f.seq <= exists; });
      if (!probe) co_return fail(std::move(probe).error());
      std::vector<uint32_t> missing;
      for (const auto& f : *probe)
        if (!have.count(*f.uid)) missing.push_back(*f.uid);
      if (!missing.empty()) {
        std::set<uint32_t> wanted(missing.begin(), missing.end());
        auto more = co_await fetch(s, "UID FETCH", join_uids(missing), kSummaryItems, [&](const imap::FetchData& f) {
          return has_summary_items(f) && wanted.count(*f.uid);
        });
        if (!more) co_return fail(std::move(more).error());
        auto sums = co_await imap_fetch_summaries(s, std::move(*more), folder_id);
        if (!sums) co_return fail(std::move(sums).error());
        for (auto& [seq, m] : *sums) merged.push_back(std::move(m));
      }
    }
    // Newest UID first; messages without a UID go after all those with one.
    std::stable_sort(merged.begin(), merged.end(), [](const mail::MessageSummary& a, const mail::MessageSummary& b) {
      auto ua = uid_of(a), ub = uid_of(b);
      if (ua && ub) return *ua > *ub;
      return ua.has_value() && !ub.has_value();
    });
    std::vector<mail::MessageSummary> unique;
    // Removes neighbours with the same UID. Cached entries were merged first and the sort is
    // stable, so the refreshed cached copy is the one kept.
    for (auto& m : merged)
      if (unique.empty() || !same_uid(unique.back().id, m.id)) unique.push_back(std::move(m));
    if (unique.size() > limit) unique.resize(limit);
    page.messages = std::move(unique);
    // There are more messages when the folder holds more than the page shows.
    page.has_more = exists > page.messages.size();
    co_return page;
  }

  // The uncached path counts back from the newest sequence number. With 500 messages, offset 50
  // and limit 50: end is 450, start is 401, and "FETCH 401:450" is sent.
  const uint32_t end = exists - offset;
  const uint32_t span = limit == 0 ? 0 : limit - 1;
  // max(1, ...) covers a short folder: with 30 messages, offset 0 and limit 50, end is 30 and
  // start is 1.
  const uint32_t start = std::max<uint32_t>(1, end > span ? end - span : 0);
  auto items = co_await fetch(s, "FETCH", std::to_string(start) + ":" + std::to_string(end), kSummaryItems,
                              [&](const imap::FetchData& f) { return has_summary_items(f) && f.seq >= start && f.seq <= end; });
  if (!items) co_return fail(std::move(items).error());
  auto sums = co_await imap_fetch_summaries(s, std::move(*items), folder_id);
  if (!sums) co_return fail(std::move(sums).error());
  for (auto& [seq, m] : *sums) page.messages.push_back(std::move(m));
  // Older messages remain only when the range did not reach sequence number 1.
  page.has_more = start > 1;
  co_return page;
}

Task<Result<mail::MessagePage>> imap_search(Session& s, const std::string& folder_id, const std::string& query) {
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  // A line break would end the command early and let the rest of the query
  // run as a command of its own.
  for (char c : query)
    if (c == '\r' || c == '\n' || c == '\0') co_return fail(imap_err(ImapError::validate(c)));
  auto hits = co_await s.uid_search("TEXT " + imap_quote(query));
  if (!hits) co_return fail(imap_err(std::move(hits).error()));
  // The set drops duplicate hits and orders them highest UID first. The total counts every hit,
  // but only the first kSearchMaxHits are fetched.
  std::set<uint32_t, std::greater<>> unique(hits->begin(), hits->end());
  mail::MessagePage page;
  page.total = static_cast<uint32_t>(unique.size());
  // With no hits the page has total 0 and no FETCH is sent.
  if (unique.empty()) co_return page;
  std::vector<uint32_t> top;
  for (uint32_t u : unique) {
    if (top.size() == kSearchMaxHits) break;
    top.push_back(u);
  }
  std::set<uint32_t> wanted(top.begin(), top.end());
  auto items = co_await fetch(s, "UID FETCH", join_uids(top), kSummaryItems,
                              [&](const imap::FetchData& f) { return has_summary_items(f) && wanted.count(*f.uid); });
  if (!items) co_return fail(std::move(items).error());
  auto sums = co_await imap_fetch_summaries(s, std::move(*items), folder_id);
  if (!sums) co_return fail(std::move(sums).error());
  for (auto& [seq, m] : *sums) page.messages.push_back(std::move(m));
  co_return page;
}

// ---- folders -------------------------------------------------------------------

Task<Result<std::vector<mail::Folder>>> imap_list_folders(Session& s) {
  // The folders' counts: with LIST-STATUS (RFC 5819) the LIST answers them
  // itself; otherwise one STATUS per folder, all sent at once and awaited
  // together, so the listing costs two round trips whatever the number of
  // folders. A STATUS response names its mailbox, which is how it finds its
  // folder; INBOX matches in any letter case (RFC 3501 5.1).
  //
  // A LIST with RETURN options answers only the options asked for, and the
  // folder roles need the special-use attributes (RFC 6154 5.1: a server
  // may leave them out unless RETURN (SPECIAL-USE) asks for them; Dovecot
  // does). So LIST-STATUS is used only beside SPECIAL-USE, and asks for both.
  const bool list_status = s.has_capability("LIST-STATUS") && s.has_capability("SPECIAL-USE");
  // STATUS may name the Inbox in another letter case. Keying counts by "INBOX" lets the reply find
  // the LIST entry.
  auto count_key = [](std::string name) {
    if (imap::iequals(name, "INBOX")) return std::string("INBOX");
    return name;
  };
  std::vector<imap::ListEntry> listed;
  std::unordered_map<std::string, imap::StatusData> counts;
  // Serves both the LIST and the pipelined STATUS replies. A later STATUS for the same key
  // replaces an earlier one.
  auto collect = [&](imap::Untagged&& u) {
    if (auto* l = std::get_if<imap::ListEntry>(&u.data)) listed.push_back(std::move(*l));
    else if (auto* st = std::get_if<imap::StatusData>(&u.data)) {
      std::string key = count_key(st->mailbox);
      counts.insert_or_assign(std::move(key), std::move(*st));
    }
  };
  {
    auto b = s.command("LIST");
    b.sp().mailbox("").sp().mailbox("*");
    if (list_status) b.raw(" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))");
    auto cmd = b.build();
    if (!cmd) co_return fail(imap_err(std::move(cmd).error()));
    auto r = co_await s.run(std::move(*cmd), collect);
    if (!r) co_return fail(imap_err(std::move(r).error()));
  }
  // attr_role comes from the LIST attributes; role is the final one, given only once across all
  // folders.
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
      // A \Noselect folder stays listed for the tree, but gets no STATUS and no counts.
      if (imap::iequals(a, "\\Noselect")) e.selectable = false;
      else if (auto r = attribute_role(a)) e.attr_role = r;
    }
    entries.push_back(std::move(e));
  }
  // The first non-selectable "[Gmail]" or "[Google Mail]" entry is hidden, and its children are
  // shown one level higher. The prefix uses the delimiter, or '/' when there is none or it is NUL.
  std::optional<std::string> container, prefix;
  for (const auto& e : entries)
    if (!e.selectable && (e.name == "[Gmail]" || e.name == "[Google Mail]")) {
      container = e.name;
      prefix = e.name + std::string(1, e.delim && *e.delim ? *e.delim : '/');
      break;
    }
  if (!list_status) {
    std::vector<imap::Command> statuses;
    for (const auto& e : entries) {
      // Non-selectable folders and the hidden container get no STATUS.
      if (!e.selectable || (container && e.name == *container)) continue;
      // A name the client will not send costs only that folder's counts.
      if (auto cmd = s.command("STATUS").sp().mailbox(e.name).sp().raw("(MESSAGES UNSEEN)").build())
        statuses.push_back(std::move(*cmd));
    }
    // A refused STATUS costs only its folder's counts. Only a connection error makes the listing
    // fail.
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
  // Roles go first by name for the Inbox, then by attribute, then by name only if no folder has
  // that role by attribute. Each role goes to the first claimant in list order. For example, with
  // "Sent" unmarked and "Sent Items" marked \Sent, only "Sent Items" gets Sent.
  std::set<mail::FolderRole> by_attr, given;
  for (const auto& e : entries)
    if (e.attr_role) by_attr.insert(*e.attr_role);
  for (auto& e : entries) {
    std::optional<mail::FolderRole> cand;
    if (imap::iequals(e.name, "INBOX")) cand = mail::FolderRole::Inbox;
    else if (e.attr_role) cand = e.attr_role;
    else if (auto r = mailbox_role_by_name(e.name); r && !by_attr.count(*r)) cand = r;
    if (cand && given.insert(*cand).second) e.role = cand;
  }
  std::vector<mail::Folder> out;
  for (const auto& e : entries) {
    if (container && e.name == *container) continue;
    // Depth counts the delimiters, and the shown name is the last segment, decoded. "[Gmail]/Sent
    // Mail" with '/' gives depth 1, lowered to 0 by the prefix rule, and the name "Sent Mail".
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
    // The Inbox is always shown as "Inbox", whatever case the server uses.
    f.name = e.role == mail::FolderRole::Inbox ? "Inbox" : decode_mailbox_name(piece);
    if (e.selectable) {
      if (auto it = counts.find(count_key(e.name)); it != counts.end()) {
        // Counts are clamped to 32 bits, and a count missing from the reply gives 0.
        auto clamp = [](std::optional<uint64_t> v) { return static_cast<uint32_t>(std::min<uint64_t>(v.value_or(0), UINT32_MAX)); };
        f.total = clamp(it->second.get("MESSAGES"));
        f.unread = clamp(it->second.get("UNSEEN"));
      }
    }
    out.push_back(std::move(f));
  }
  co_return out;
}

// ---- messages --------------------------------------------------------------------

Task<Result<FetchedMessage>> imap_fetch_full_message(Session& s, const std::string& folder_id,
                                                     const std::string& message_id) {
  // The id must be a UID. Anything else fails before any command is sent.
  auto uid = imap::parse_uid(message_id);
  if (!uid) co_return fail(imap_err(ImapError::parse("message id is not a UID: " + text::clip(message_id))));
  // SELECT and the fetch go out together, one round trip instead of two
  // (RFC 3501 5.5). A SELECT that fails leaves no mailbox selected (RFC 3501
  // 6.3.1), so the fetch behind it fails as well, and the SELECT's answer
  // is the one reported.
  auto select_cmd = s.command("SELECT").sp().mailbox(folder_id).build();
  if (!select_cmd) co_return fail(imap_err(std::move(select_cmd).error()));
  // BODY.PEEK[] fetches the whole message without setting \Seen.
  auto fetch_cmd = s.command("UID FETCH").sp().raw(std::to_string(*uid)).sp().raw("(UID FLAGS BODY.PEEK[])").build();
  if (!fetch_cmd) co_return fail(imap_err(std::move(fetch_cmd).error()));
  std::vector<imap::Command> cmds;
  cmds.push_back(std::move(*select_cmd));
  cmds.push_back(std::move(*fetch_cmd));
  std::vector<imap::FetchData> got;
  // Only FETCH responses for this UID are kept, including any flag-only update of it.
  auto r = co_await s.pipeline(std::move(cmds), [&](imap::Untagged&& u) {
    if (auto* f = std::get_if<imap::FetchData>(&u.data); f && f->uid == *uid) got.push_back(std::move(*f));
  });
  if (!r) co_return fail(imap_err(std::move(r).error()));
  // Outcomes are in command order, so a failed SELECT is reported before the FETCH failure it
  // causes.
  for (auto& o : r->outcomes)
    if (!o) co_return fail(imap_err(std::move(o).error()));
  if (r->unparsed) co_return fail(imap_err(std::move(*r->unparsed)));
  // No FETCH for the UID means the message is absent from the folder.
  if (got.empty()) co_return fail(AppError::plain("Message not found"));
  // The answer is the response with the body; a flag update of the same
  // message that came before it is not.
  imap::FetchData* pick = &got.front();
  for (auto& f : got)
    if (f.section("")) {
      pick = &f;
      break;
    }
  FetchedMessage out;
  auto state = preview::imap_flag_state(pick->flags.value_or(std::vector<std::string>{}));
  out.unread = state.unread;
  out.flag_color = state.color;
  // The body is moved, not copied: a message may be tens of megabytes.
  const imap::BodySection* body = pick->section("");
  for (auto& sec : pick->sections)
    if (&sec == body && sec.data) out.raw = std::move(*sec.data);
  co_return out;
}

// Selects read-only (read_only true), then reads RFC822.SIZE in the sets uid_sets forms. Only
// messages up to kPrefetchMaxSize have their bodies fetched.
Task<Result<std::vector<mail::MessageDetail>>> imap_prefetch(Session& s, const std::string& folder_id,
                                                             const std::vector<std::string>& message_ids) {
  auto uids = uids_of_ids(message_ids);
  if (!uids) co_return fail(std::move(uids).error());
  std::set<uint32_t> asked(uids->begin(), uids->end());
  auto info = co_await select(s, folder_id, true);
  if (!info) co_return fail(std::move(info).error());
  std::vector<uint32_t> taken;
  for (const auto& set : uid_sets(*uids)) {
    auto sizes = co_await fetch(s, "UID FETCH", set, "(UID RFC822.SIZE)", [&](const imap::FetchData& f) {
      return f.uid && f.rfc822_size && asked.count(*f.uid);
    });
    if (!sizes) co_return fail(std::move(sizes).error());
    for (const auto& f : *sizes)
      if (*f.rfc822_size <= kPrefetchMaxSize) taken.push_back(*f.uid);
  }
  std::vector<mail::MessageDetail> out;
  if (taken.empty()) co_return out;
  std::set<uint32_t> wanted(taken.begin(), taken.end());
  std::vector<imap::FetchData> bodies;
  for (const auto& set : uid_sets(taken)) {
    auto got = co_await fetch(s, "UID FETCH", set, "(UID FLAGS BODY.PEEK[])",
                              [&](const imap::FetchData& f) { return f.uid && wanted.count(*f.uid) && f.section(""); });
    if (!got) co_return fail(std::move(got).error());
    for (auto& f : *got) bodies.push_back(std::move(f));
  }
  for (const auto& f : bodies) {
    const auto* b = f.section("");
    if (!b || !b->data) continue;
    // The detail's id is the UID in decimal. A source from which no detail can be built is left
    // out.
    if (auto d = mime::detail_from_source(*b->data, std::to_string(*f.uid), folder_id,
                                          f.flags.value_or(std::vector<std::string>{})))
      out.push_back(std::move(*d));
  }
  co_return out;
}

// ---- changes ----------------------------------------------------------------------

Task<Result<void>> imap_uid_store(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                  const std::string& flag_text) {
  // The ids are parsed before the SELECT, so a bad id fails without any round trip. Each set gets
  // its own UID STORE. The first failure stops the loop, and sets already stored stay changed.
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets)
    if (auto r = co_await imap_run_command(s, std::move(s.command("UID STORE").sp().raw(set).sp().raw(flag_text))); !r)
      co_return r;
  co_return Result<void>{};
}

Task<Result<void>> imap_expunge_uids(Session& s, const std::string& folder_id, const std::vector<std::string>& ids) {
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets) {
    // For each set: mark it \Deleted silently, then UID EXPUNGE only that set.
    if (auto r = co_await imap_run_command(s, std::move(s.command("UID STORE").sp().raw(set).sp().raw("+FLAGS.SILENT (\\Deleted)")));
        !r)
      co_return r;
    if (auto r = co_await imap_run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(set))); !r) co_return r;
  }
  co_return Result<void>{};
}

Task<Result<void>> imap_move_messages(Session& s, const std::string& folder_id, const std::vector<std::string>& ids,
                                      const std::string& target) {
  auto sets = uid_sets_of_ids(ids);
  if (!sets) co_return fail(std::move(sets).error());
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  for (const auto& set : *sets) {
    // Any failed MOVE takes the fallback, not only one the server does not know. The fallback runs
    // on the same set.
    auto moved = co_await imap_run_command(s, std::move(s.command("UID MOVE").sp().raw(set).sp().mailbox(target)));
    if (moved) continue;
    // No MOVE (RFC 6851) here: copy, mark deleted, expunge.
    if (auto r = co_await imap_run_command(s, std::move(s.command("UID COPY").sp().raw(set).sp().mailbox(target))); !r) co_return r;
    if (auto r = co_await imap_run_command(s, std::move(s.command("UID STORE").sp().raw(set).sp().raw("+FLAGS.SILENT (\\Deleted)")));
        !r)
      co_return r;
    // With UIDPLUS (RFC 4315) only the moved messages are expunged; a plain
    // EXPUNGE would also remove every other message of the folder that
    // another client had marked \Deleted.
    Result<void> expunged;
    if (s.has_capability("UIDPLUS")) expunged = co_await imap_run_command(s, std::move(s.command("UID EXPUNGE").sp().raw(set)));
    else expunged = co_await imap_run_command(s, s.command("EXPUNGE"));
    if (!expunged) co_return expunged;
  }
  co_return Result<void>{};
}

Task<Result<void>> imap_empty_folder(Session& s, const std::string& folder_id) {
  auto info = co_await select(s, folder_id);
  if (!info) co_return fail(std::move(info).error());
  // An empty folder sends nothing, since "1:*" names no message there.
  if (info->exists == 0) co_return Result<void>{};
  if (auto r = co_await imap_run_command(s, std::move(s.command("STORE").sp().raw("1:* +FLAGS.SILENT (\\Deleted)"))); !r) co_return r;
  co_return co_await imap_run_command(s, s.command("EXPUNGE"));
}

Task<Result<mail::Folder>> imap_create_folder(Session& s, const std::string& name,
                                              const std::optional<std::string>& parent) {
  // LIST "" <parent> gives the parent's delimiter. With no parent the pattern is "", which asks
  // for the hierarchy delimiter. The first entry with a delimiter field decides, and a NUL
  // delimiter counts as none.
  std::string pattern;
  if (parent) pattern = *parent;
  auto listed = co_await s.list("", pattern);
  if (!listed) co_return fail(imap_err(std::move(listed).error()));
  std::optional<char> delim;
  for (const auto& e : *listed)
    if (e.delimiter) {
      if (*e.delimiter) delim = e.delimiter;
      break;
    }
  // The name is checked before encoding, since the delimiter character itself is never encoded.
  if (delim && name.find(*delim) != std::string::npos)
    co_return fail(AppError::plain("Folder names can't contain \"" + std::string(1, *delim) + "\" on this server."));
  std::string encoded = encode_mailbox_name(name);
  std::string full;
  if (!parent) {
    full = encoded;
  } else {
    // A child folder needs a delimiter to join the names.
    if (!delim) co_return fail(AppError::plain("This server doesn't allow folders inside other folders."));
    full = *parent + *delim + encoded;
  }
  // (GCC 12 mishandles co_await inside && and || operands: each await
  // stands in a statement of its own here.)
  auto created = co_await imap_run_command(s, std::move(s.command("CREATE").sp().mailbox(full)));
  // A failed CREATE still counts as made when the folder answers STATUS, for example because it
  // already existed.
  bool made = static_cast<bool>(created);
  if (!made) {
    auto st = co_await s.status(full, "(MESSAGES)");
    made = static_cast<bool>(st);
  }
  if (!made) {
    // Only a top-level create on a server with a delimiter falls back. If every top-level folder
    // is INBOX, it retries under it: with '.' and "Work" it tries "INBOX.Work". If that fails, the
    // first CREATE error is returned.
    if (parent || !delim) co_return fail(std::move(created).error());
    auto top = co_await s.list("", "%");
    if (!top) co_return fail(imap_err(std::move(top).error()));
    bool only_inbox = std::all_of(top->begin(), top->end(), [](const imap::ListEntry& e) { return imap::iequals(e.name, "INBOX"); });
    if (!only_inbox) co_return fail(std::move(created).error());
    std::string alt = "INBOX" + std::string(1, *delim) + encoded;
    auto alt_created = co_await imap_run_command(s, std::move(s.command("CREATE").sp().mailbox(alt)));
    bool alt_made = static_cast<bool>(alt_created);
    if (!alt_made) {
      auto st = co_await s.status(alt, "(MESSAGES)");
      alt_made = static_cast<bool>(st);
    }
    if (!alt_made) co_return fail(std::move(created).error());
    full = alt;
  }
  (void)co_await imap_run_command(s, std::move(s.command("SUBSCRIBE").sp().mailbox(full)));
  mail::Folder f;
  f.id = full;
  f.name = name;
  // The Archive role is given only when the full name is exactly "Archive".
  if (full == "Archive") f.role = mail::FolderRole::Archive;
  // Depth is the delimiter count of the full name: "INBOX.Work" gives 1.
  f.depth = delim ? static_cast<uint32_t>(std::count(full.begin(), full.end(), *delim)) : 0;
  f.selectable = true;
  co_return f;
}

}  // namespace qv::providers
