/*
 * Carries the mailbox commands from the interface to an account's mail backend and shapes what
 * comes back. Each command first resolves the backend through the account's provider and hands
 * that lookup's error on unchanged; most then forward to a single backend call. Folder listings
 * and the first page of a folder's messages pass through the on-disk page cache, which is read
 * before the call and written after it only while the account still exists. Raw sources are cut to
 * a byte bound, made valid UTF-8 and given LF line ends before they are returned.
 */
#include "mailbox/mail_service.hpp"

#include <algorithm>
#include <cstring>

#include "accounts/mail_states.hpp"
#include "base/util/text.hpp"
#include "mail/page_cache.hpp"
#include "providers/provider.hpp"
#include "recent/record.hpp"
#include "state/account_presence.hpp"
#include "state/app_state.hpp"

namespace qv::mailbox {

namespace {

using providers::MailBackend;

// The account's mail backend, built on first use.
Task<Result<std::shared_ptr<MailBackend>>> backend_for(const MailContext& c, const std::string& account_id) {
  // A directory over the app state is built for each lookup, and a provider failure becomes this
  // task's failure as it stands.
  AccountListDirectory directory(c.state);
  auto provider = co_await providers::provider_for_account(c.state->providers, directory, c.services->imap, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  co_return (*provider)->backend();
}

}  // namespace

// A first page of a cached folder asks for at least as many messages as the cache holds, up to
// kCachedLimitCap, so the answer can cover every cached message. Other pages, an empty cache, or
// `imap` false keep `limit`. Example: limit 50 with 80 cached messages and a cap of at least 80
// asks for 80; with 30 cached it stays 50.
uint32_t effective_limit(uint32_t limit, uint32_t offset, const std::optional<mail::MessagePage>& cached, bool imap) {
  if (offset != 0 || !cached || !imap) return limit;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(cached->messages.size(), kCachedLimitCap));
  return std::max(limit, n);
}

namespace {

// Drops the CR of every CR LF in place, moving each line down once.
void drop_cr_before_lf(std::string& s) {
  // With no CR LF nothing moves; otherwise `write` starts at the first CR, which the first LF then
  // overwrites.
  size_t next = s.find("\r\n");
  if (next == std::string::npos) return;
  size_t write = next;
  // Each pass copies one stretch, from an LF up to the next CR LF's CR (or the end), down over the
  // gap the dropped CRs leave, so the work stays linear. Trace: "a\r\nb\r\nc" moves "\nb" to
  // offset 1 and "\nc" to offset 3, leaving "a\nb\nc" of 5 bytes. A lone CR, or the first CR of
  // "\r\r\n", stays.
  while (next != std::string::npos) {
    const size_t from = next + 1;  // the LF, the line after it follows
    next = s.find("\r\n", from);
    const size_t stop = next == std::string::npos ? s.size() : next;
    std::memmove(s.data() + write, s.data() + from, stop - from);
    write += stop - from;
  }
  s.resize(write);
}

}  // namespace

std::string raw_message_text(std::string source) {
  const size_t n = source.size();
  const std::string_view shown = std::string_view(source).substr(0, std::min(n, kRawTextLimit));
  std::string text;
  // A valid prefix takes over the source's buffer and is cut to length; `keep` is read before the
  // move because `shown` views that buffer.
  if (text::valid_utf8(shown)) {
    const size_t keep = shown.size();
    text = std::move(source);
    text.resize(keep);
  } else {
    // An invalid prefix is rebuilt by to_valid_utf8; a multi-byte character split by the limit
    // also lands here.
    text = text::to_valid_utf8(shown);
  }
  drop_cr_before_lf(text);
  // The note counts bytes of the source as it came, before any CR was dropped: a source of
  // kRawTextLimit + 10 bytes ends with "10 more bytes not shown".
  if (n > kRawTextLimit)
    text += "\n\n[\u2026 " + std::to_string(n - kRawTextLimit) + " more bytes not shown, of " + std::to_string(n) +
            " in all]\n";
  return text;
}

namespace {
// A folder the server gave no counts for keeps the ones of the last listing
// (what the interface showed until now); with none known it stays unknown,
// never 0 and 0.
void keep_known_counts(std::vector<mail::Folder>& folders, const std::filesystem::path& root,
                       std::string_view account_id) {
  // When every folder has counts, the cache is not read at all.
  if (std::all_of(folders.begin(), folders.end(), [](const mail::Folder& f) { return f.counts_known; })) return;
  auto cached = mail::load_cached_folders(root, account_id);
  // Without a cached listing, folders lacking counts stay unknown.
  if (!cached) return;
  for (auto& f : folders) {
    if (f.counts_known) continue;
    for (const auto& old : *cached)
      if (old.id == f.id) {
        f.unread = old.unread;
        f.total = old.total;
        // The cached entry may itself be unknown, and then the folder stays so; a folder the cache
        // does not hold keeps counts_known false.
        f.counts_known = old.counts_known;
        break;
      }
  }
}
}  // namespace

Task<Result<std::vector<mail::Folder>>> list_folders(MailContext c, std::string account_id) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  auto folders = co_await (*backend)->list_folders();
  // This task's reference to the backend is released before the cache work; the backend is not
  // used again below.
  backend->reset();
  if (!folders) co_return fail(std::move(folders).error());
  // Counts are filled in before saving, so the saved listing carries them forward to the next
  // listing.
  keep_known_counts(*folders, c.state->mailboxes_root, account_id);
  // An account removed while the server answered keeps its cache folder
  // deleted; the answer goes out all the same. (The callable is named first:
  // GCC 12 destroys temporaries made inside a co_await expression twice.)
  auto save = [&] { mail::save_folders_cache(c.state->mailboxes_root, account_id, *folders); };
  co_await while_account_exists(*c.state, account_id, save);
  co_return folders;
}

Task<Result<mail::MessagePage>> list_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                              std::string account_id, std::string folder_id, uint32_t offset,
                                              uint32_t limit) {
  const std::string key = mail::messages_cache_key(folder_id);
  std::optional<mail::MessagePage> cached;
  // Only a first page is read from or written to the cache, and it is loaded before the backend is
  // resolved.
  if (offset == 0) cached = mail::load_cached_message_page(c.state->mailboxes_root, account_id, key);
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  // A backend that lists afresh drops the cached page and never raises the limit.
  const bool reuse = (*backend)->reuses_cached_page();
  if (!reuse) cached.reset();
  const uint32_t eff = effective_limit(limit, offset, cached, reuse);
  // The cached page, when kept, goes to the backend along with the request.
  auto page = co_await (*backend)->list_messages(folder_id, offset, eff, cached);
  if (!page) co_return fail(std::move(page).error());
  if (offset == 0) {
    // Not for an account removed while the server answered (as above).
    auto save = [&] { mail::save_message_page_cache(c.state->mailboxes_root, account_id, key, *page); };
    co_await while_account_exists(*c.state, account_id, save);
  }
  // Recent addresses are taken from the listed messages only when a recorder is given.
  if (recent) co_await recent::record_recent_for_account(*c.state, *recent, account_id, page->messages);
  co_return page;
}

Task<Result<mail::MessagePage>> search_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                                std::string account_id, std::string folder_id, std::string query) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  auto page = co_await (*backend)->search(folder_id, query);
  if (!page) co_return fail(std::move(page).error());
  // Search results are never cached, but their messages feed the recent addresses as a listing's
  // do.
  if (recent) co_await recent::record_recent_for_account(*c.state, *recent, account_id, page->messages);
  co_return page;
}

Task<Result<mail::MessageDetail>> get_message(MailContext c, std::string account_id, std::string folder_id,
                                              std::string message_id, std::optional<uint32_t> listed,
                                              mail::DetailUse use) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->get_message(folder_id, message_id, listed, use);
}

Task<Result<std::vector<mail::MessageDetail>>> prefetch_messages(MailContext c, std::string account_id,
                                                                 std::string folder_id, std::vector<std::string> ids,
                                                                 std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  // An empty id list answers an empty list without a backend call, yet only after the backend
  // resolves, so an unknown account still fails.
  if (ids.empty()) co_return std::vector<mail::MessageDetail>{};
  co_return co_await (*backend)->prefetch(folder_id, ids, listed);
}

Task<Result<std::string>> raw_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id, std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  auto source = co_await (*backend)->raw_source(folder_id, message_id, listed);
  if (!source) co_return fail(std::move(source).error());
  // The source leaves as display text: cut to kRawTextLimit, valid UTF-8, LF line ends.
  co_return raw_message_text(std::move(*source));
}

Task<Result<void>> set_read(MailContext c, std::string account_id, std::string folder_id, std::vector<std::string> ids,
                            bool read, std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->set_read(folder_id, ids, read, listed);
}

Task<Result<void>> set_flag(MailContext c, std::string account_id, std::string folder_id, std::vector<std::string> ids,
                            std::optional<mail::FlagColor> color, std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->set_flag(folder_id, ids, color, listed);
}

Task<Result<void>> move_messages(MailContext c, std::string account_id, std::string folder_id,
                                 std::vector<std::string> ids, std::string dest_folder_id,
                                 std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->move(folder_id, ids, dest_folder_id, listed);
}

Task<Result<void>> delete_messages(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, std::optional<std::string> trash_folder_id,
                                   std::optional<uint32_t> listed) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  // Deleting outside the trash moves there; deleting in it is for good.
  if (trash_folder_id && *trash_folder_id != folder_id)
    co_return co_await (*backend)->move(folder_id, ids, *trash_folder_id, listed);
  // Also reached when no trash folder is given, so such a delete removes the messages for good.
  co_return co_await (*backend)->remove(folder_id, ids, listed);
}

Task<Result<void>> empty_folder(MailContext c, std::string account_id, std::string folder_id) {
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->empty_folder(folder_id);
}

Task<Result<mail::Folder>> create_folder(MailContext c, std::string account_id, std::string name,
                                         std::optional<std::string> parent_id) {
  // The trimmed name is the one checked and the one sent to the server.
  std::string trimmed(text::trim_unicode_ws(name));
  if (trimmed.empty()) co_return fail_plain("Enter a name for the folder.");
  // A line break or NUL cannot stand in an IMAP mailbox name nor in a
  // Graph display name; refused here, before any server hears of it.
  if (trimmed.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    co_return fail_plain("Folder names can't contain line breaks or NUL characters.");
  // Both refusals come before the backend is resolved, so a refused name never reaches the
  // provider.
  auto backend = co_await backend_for(c, account_id);
  if (!backend) co_return fail(std::move(backend).error());
  co_return co_await (*backend)->create_folder(trimmed, parent_id);
}

}  // namespace qv::mailbox
