#include "mailbox/mail_service.hpp"

#include "state/app_state.hpp"
#include "accounts/mail_states.hpp"
#include "mail/page_cache.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "providers/graph/folders.hpp"
#include "providers/graph/messages.hpp"
#include "providers/imap/mailbox_ops.hpp"
#include "providers/imap/pool.hpp"
#include "providers/provider.hpp"
#include "recent/record.hpp"
#include "base/util/text.hpp"

namespace qv::mail {

namespace {

using providers::ImapProvider;
using providers::ImapSession;
using providers::with_imap_session;

Task<Result<std::shared_ptr<providers::Provider>>> resolve(const MailContext& c, const std::string& account_id) {
  AccountListDirectory directory(c.state);
  co_return co_await providers::provider_for_account(c.state->providers, directory, c.services->imap, account_id);
}

// The provider's backend of one kind as a shared copy, or null when it is of the other kind.
std::shared_ptr<providers::ImapProvider> imap_of(const std::shared_ptr<providers::Provider>& p) {
  return p->imap_ptr() ? *p->imap_ptr() : nullptr;
}

std::shared_ptr<providers::GraphProvider> graph_of(const std::shared_ptr<providers::Provider>& p) {
  return p->graph_ptr() ? *p->graph_ptr() : nullptr;
}

Result<json::Value> null_answer(Result<void>&& r) {
  if (!r) return fail(std::move(r).error());
  return json::Value(nullptr);
}

// One flag change on the primary session, with its own SELECT and retry.
Task<Result<void>> imap_store_flags(ImapProvider& p, const std::string& folder, const std::vector<std::string>& ids,
                                    const std::string& flag_text) {
  co_return co_await with_imap_session<void>(
      p, p.primary, [&](ImapSession& s) { return providers::imap_uid_store(s, folder, ids, flag_text); });
}

}  // namespace

uint32_t effective_limit(uint32_t limit, uint32_t offset, const std::optional<MessagePage>& cached, bool imap) {
  if (offset != 0 || !cached || !imap) return limit;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(cached->messages.size(), kCachedLimitCap));
  return std::max(limit, n);
}

std::string raw_message_text(std::string_view source) {
  const size_t n = source.size();
  std::string text = text::to_valid_utf8(source.substr(0, std::min(n, kRawTextLimit)));
  std::string out;
  out.reserve(text.size() + 64);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  if (n > kRawTextLimit)
    out += "\n\n[\u2026 " + std::to_string(n - kRawTextLimit) + " more bytes not shown, of " + std::to_string(n) +
           " in all]\n";
  return out;
}

std::pair<std::string, std::string> flag_change_texts(std::optional<FlagColor> color) {
  static const char* bits[] = {"$MailFlagBit0", "$MailFlagBit1", "$MailFlagBit2"};
  if (!color) return {"-FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit1 $MailFlagBit2)", ""};
  const int index = static_cast<int>(*color);
  std::string added, removed;
  for (int b = 0; b < 3; ++b) {
    std::string& to = (index >> b) & 1 ? added : removed;
    if (!to.empty()) to += ' ';
    to += bits[b];
  }
  std::string first = "+FLAGS.SILENT (\\Flagged" + (added.empty() ? "" : " " + added) + ")";
  return {first, removed.empty() ? "" : "-FLAGS.SILENT (" + removed + ")"};
}

Task<Result<json::Value>> list_folders(MailContext c, std::string account_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  Result<std::vector<Folder>> folders = std::vector<Folder>{};
  if (imap)
    folders = co_await with_imap_session<std::vector<Folder>>(
        *imap, imap->background, [&](ImapSession& s) { return providers::imap_list_folders(s); });
  else
    folders = co_await providers::graph_list_folders(*graph_of(*provider));
  imap.reset();
  provider->reset();
  if (!folders) co_return fail(std::move(folders).error());
  save_folders_cache(c.state->mailboxes_root, account_id, *folders);
  co_return to_json(*folders);
}

Task<Result<json::Value>> list_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                        std::string account_id, std::string folder_id, uint32_t offset,
                                        uint32_t limit) {
  const std::string key = messages_cache_key(folder_id);
  std::optional<MessagePage> cached;
  if (offset == 0) cached = load_cached_message_page(c.state->mailboxes_root, account_id, key);
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  Result<MessagePage> page = MessagePage{};
  if (imap) {
    const uint32_t eff = effective_limit(limit, offset, cached, true);
    page = co_await with_imap_session<MessagePage>(*imap, imap->primary, [&](ImapSession& s) {
      // Each attempt starts from its own copy of the cached page.
      return providers::imap_list_messages(s, folder_id, offset, eff, cached);
    });
  } else {
    // A Microsoft account's listing drops the cached page and never raises the limit.
    cached.reset();
    page = co_await providers::graph_list_messages(*graph_of(*provider), folder_id, offset, limit);
  }
  if (!page) co_return fail(std::move(page).error());
  if (offset == 0) save_message_page_cache(c.state->mailboxes_root, account_id, key, *page);
  if (recent) co_await recent::record_recent_for_account(*c.state, *recent, account_id, page->messages);
  co_return to_json(*page);
}

Task<Result<json::Value>> search_messages(MailContext c, std::shared_ptr<recent::RecentAddresses> recent,
                                          std::string account_id, std::string folder_id, std::string query) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  Result<MessagePage> page = MessagePage{};
  if (imap)
    page = co_await with_imap_session<MessagePage>(
        *imap, imap->primary, [&](ImapSession& s) { return providers::imap_search(s, folder_id, query); });
  else
    page = co_await providers::graph_search(*graph_of(*provider), folder_id, query);
  if (!page) co_return fail(std::move(page).error());
  if (recent) co_await recent::record_recent_for_account(*c.state, *recent, account_id, page->messages);
  co_return to_json(*page);
}

namespace {
Task<Result<providers::FetchedMessage>> imap_get_message(ImapProvider& p, const std::string& folder,
                                                         const std::string& id) {
  co_return co_await with_imap_session<providers::FetchedMessage>(
      p, p.primary, [&](ImapSession& s) { return providers::imap_fetch_full_message(s, folder, id); });
}
}  // namespace

Task<Result<json::Value>> get_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap) {
    auto detail = co_await providers::graph_get_message(*graph_of(*provider), folder_id, message_id);
    if (!detail) co_return fail(std::move(detail).error());
    co_return to_json(*detail);
  }
  auto fetched = co_await imap_get_message(*imap, folder_id, message_id);
  if (!fetched) co_return fail(std::move(fetched).error());
  auto parsed = mime::parse_message(fetched->raw);
  if (!parsed) co_return fail_plain("Could not parse message");
  auto summary = mime::message_summary_from_parsed(*parsed, message_id, folder_id, fetched->unread,
                                                   fetched->flag_color, std::nullopt);
  co_return to_json(mime::message_detail_from_parsed(*parsed, std::move(summary)));
}

Task<Result<json::Value>> prefetch_messages(MailContext c, std::string account_id, std::string folder_id,
                                            std::vector<std::string> ids) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  if (ids.empty()) co_return json::Value::array();
  auto imap = imap_of(*provider);
  if (!imap) {
    json::Value out = json::Value::array();
    for (const auto& d : co_await providers::graph_prefetch_messages(*graph_of(*provider), folder_id, ids))
      out.push_back(to_json(d));
    co_return out;
  }
  auto details = co_await with_imap_session<std::vector<MessageDetail>>(
      *imap, imap->background, [&](ImapSession& s) { return providers::imap_prefetch(s, folder_id, ids); });
  if (!details) co_return fail(std::move(details).error());
  json::Value out = json::Value::array();
  for (const auto& d : *details) out.push_back(to_json(d));
  co_return out;
}

Task<Result<json::Value>> raw_message(MailContext c, std::string account_id, std::string folder_id,
                                      std::string message_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap) {
    auto source = co_await providers::graph_raw_message(*graph_of(*provider), message_id);
    if (!source) co_return fail(std::move(source).error());
    co_return json::Value(raw_message_text(*source));
  }
  auto fetched = co_await imap_get_message(*imap, folder_id, message_id);
  if (!fetched) co_return fail(std::move(fetched).error());
  co_return json::Value(raw_message_text(fetched->raw));
}

Task<Result<json::Value>> set_read(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, bool read) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap) co_return null_answer(co_await providers::graph_set_read(*graph_of(*provider), ids, read));
  const std::string change = read ? "+FLAGS.SILENT (\\Seen)" : "-FLAGS.SILENT (\\Seen)";
  co_return null_answer(co_await imap_store_flags(*imap, folder_id, ids, change));
}

Task<Result<json::Value>> set_flag(MailContext c, std::string account_id, std::string folder_id,
                                   std::vector<std::string> ids, std::optional<FlagColor> color) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap) co_return null_answer(co_await providers::graph_set_flags(*graph_of(*provider), ids, color));
  auto [first, removal] = flag_change_texts(color);
  auto r = co_await imap_store_flags(*imap, folder_id, ids, first);
  if (!r) {
    // A server that takes no new keywords still takes \Flagged.
    const char* fallback = color ? "+FLAGS.SILENT (\\Flagged)" : "-FLAGS.SILENT (\\Flagged)";
    co_return null_answer(co_await imap_store_flags(*imap, folder_id, ids, fallback));
  }
  if (!removal.empty()) (void)co_await imap_store_flags(*imap, folder_id, ids, removal);
  co_return json::Value(nullptr);
}

namespace {
Task<Result<void>> provider_move_messages(ImapProvider& p, const std::string& folder,
                                          const std::vector<std::string>& ids, const std::string& dest) {
  co_return co_await with_imap_session<void>(
      p, p.primary, [&](ImapSession& s) { return providers::imap_move_messages(s, folder, ids, dest); });
}
}  // namespace

Task<Result<json::Value>> move_messages(MailContext c, std::string account_id, std::string folder_id,
                                        std::vector<std::string> ids, std::string dest_folder_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap)
    co_return null_answer(co_await providers::graph_move_messages(*graph_of(*provider), ids, dest_folder_id));
  co_return null_answer(co_await provider_move_messages(*imap, folder_id, ids, dest_folder_id));
}

Task<Result<json::Value>> delete_messages(MailContext c, std::string account_id, std::string folder_id,
                                          std::vector<std::string> ids, std::optional<std::string> trash_folder_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  const bool to_trash = trash_folder_id && *trash_folder_id != folder_id;
  if (!imap) {
    auto graph = graph_of(*provider);
    if (to_trash) co_return null_answer(co_await providers::graph_move_messages(*graph, ids, *trash_folder_id));
    co_return null_answer(co_await providers::graph_delete_messages(*graph, ids));
  }
  if (to_trash) co_return null_answer(co_await provider_move_messages(*imap, folder_id, ids, *trash_folder_id));
  co_return null_answer(co_await with_imap_session<void>(
      *imap, imap->primary, [&](ImapSession& s) { return providers::imap_expunge_uids(s, folder_id, ids); }));
}

Task<Result<json::Value>> empty_folder(MailContext c, std::string account_id, std::string folder_id) {
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  if (!imap) co_return null_answer(co_await providers::graph_empty_folder(*graph_of(*provider), folder_id));
  co_return null_answer(co_await with_imap_session<void>(
      *imap, imap->primary, [&](ImapSession& s) { return providers::imap_empty_folder(s, folder_id); }));
}

Task<Result<json::Value>> create_folder(MailContext c, std::string account_id, std::string name,
                                        std::optional<std::string> parent_id) {
  std::string trimmed(text::trim_unicode_ws(name));
  if (trimmed.empty()) co_return fail_plain("Enter a name for the folder.");
  auto provider = co_await resolve(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  auto imap = imap_of(*provider);
  Result<Folder> folder = Folder{};
  if (imap)
    folder = co_await with_imap_session<Folder>(
        *imap, imap->primary, [&](ImapSession& s) { return providers::imap_create_folder(s, trimmed, parent_id); });
  else
    folder = co_await providers::graph_create_folder(*graph_of(*provider), trimmed, parent_id);
  if (!folder) co_return fail(std::move(folder).error());
  co_return to_json(*folder);
}

}  // namespace qv::mail
