/*
 * Implements MailBackend for IMAP by running each operation through with_imap_session on one of
 * the provider's two slots and handing the session to the matching operation function. Message
 * reads and changes use the primary slot. Folder listing and prefetching use the background slot,
 * so they queue on its own mutex rather than behind message operations. get_message and raw_source
 * share the private fetch. Flag changes go through the private store, and each store is its own
 * session call. flag_change_texts encodes a flag colour as three keyword bits beside \Flagged.
 */
#include "providers/imap/imap_backend.hpp"

#include "mime/message.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "providers/imap/exchange.hpp"
#include "providers/imap/folder_changes.hpp"
#include "providers/imap/folder_listing.hpp"
#include "providers/imap/message_changes.hpp"
#include "providers/imap/message_fetch.hpp"
#include "providers/imap/message_listing.hpp"
#include "providers/imap/pool.hpp"

namespace qv::providers {

// The colour's enum value is split into its low three bits: each set bit's keyword is added and
// each clear one is removed. For example, value 5 (binary 101) gives "+FLAGS.SILENT (\Flagged
// $MailFlagBit0 $MailFlagBit2)" and "-FLAGS.SILENT ($MailFlagBit1)". Value 0 adds only \Flagged
// and removes all three.
std::pair<std::string, std::string> flag_change_texts(std::optional<mail::FlagColor> color) {
  static const char* bits[] = {"$MailFlagBit0", "$MailFlagBit1", "$MailFlagBit2"};
  if (!color) return {"-FLAGS.SILENT (\\Flagged $MailFlagBit0 $MailFlagBit1 $MailFlagBit2)", ""};
  const int index = static_cast<int>(*color);
  std::string added, removed;
  for (int b = 0; b < 3; ++b) {
    // Bit b of the value chooses whether keyword b goes to the added list or the removed one.
    std::string& to = (index >> b) & 1 ? added : removed;
    if (!to.empty()) to += ' ';
    to += bits[b];
  }
  std::string first = "+FLAGS.SILENT (\\Flagged" + (added.empty() ? "" : " " + added) + ")";
  return {first, removed.empty() ? "" : "-FLAGS.SILENT (" + removed + ")"};
}

namespace {

class ImapBackend final : public MailBackend {
 public:
  explicit ImapBackend(std::shared_ptr<ImapProvider> p) : p_(std::move(p)) {}

  bool reuses_cached_page() const override { return true; }

  Task<Result<std::vector<mail::Folder>>> list_folders() override {
    // The lambda only starts the operation; with_imap_session awaits it while holding the
    // background slot.
    co_return co_await with_imap_session<std::vector<mail::Folder>>(
        *p_, p_->background, [&](ImapSession& s) { return imap_list_folders(s); });
  }

  Task<Result<mail::Folder>> create_folder(const std::string& name,
                                           const std::optional<std::string>& parent_id) override {
    co_return co_await with_imap_session<mail::Folder>(
        *p_, p_->primary, [&](ImapSession& s) { return imap_create_folder(s, name, parent_id); });
  }

  Task<Result<void>> empty_folder(const std::string& folder_id) override {
    co_return co_await with_imap_session<void>(*p_, p_->primary,
                                               [&](ImapSession& s) { return imap_empty_folder(s, folder_id); });
  }

  Task<Result<mail::MessagePage>> list_messages(const std::string& folder_id, uint32_t offset, uint32_t limit,
                                                const std::optional<mail::MessagePage>& cached) override {
    co_return co_await with_imap_session<mail::MessagePage>(*p_, p_->primary, [&](ImapSession& s) {
      // Each attempt starts from its own copy of the cached page.
      return imap_list_messages(s, folder_id, offset, limit, cached);
    });
  }

  Task<Result<mail::MessagePage>> search(const std::string& folder_id, const std::string& query) override {
    co_return co_await with_imap_session<mail::MessagePage>(
        *p_, p_->primary, [&](ImapSession& s) { return imap_search(s, folder_id, query); });
  }

  Task<Result<mail::MessageDetail>> get_message(const std::string& folder_id, const std::string& message_id,
                                                std::optional<uint32_t> listed, mail::DetailUse use) override {
    // Parsing happens after fetch has finished with the session, so the slot is not held during
    // MIME work.
    auto fetched = co_await fetch(folder_id, message_id, listed);
    if (!fetched) co_return fail(std::move(fetched).error());
    // The source is handed to the parser, not copied (it may be megabytes).
    auto parsed = mime::parse_message_in_place(std::move(fetched->raw));
    // A parse failure gives a plain error with no partial detail.
    if (!parsed) co_return fail_plain("Could not parse message");
    co_return mime::message_detail_with_summary(std::move(*parsed), message_id, folder_id, fetched->unread,
                                                fetched->flag_color, std::nullopt, use);
  }

  Task<Result<std::vector<mail::MessageDetail>>> prefetch(const std::string& folder_id,
                                                          const std::vector<std::string>& ids,
                                                          std::optional<uint32_t> listed) override {
    auto sources = co_await with_imap_session<std::vector<PrefetchedSource>>(
        *p_, p_->background, [&](ImapSession& s) { return imap_prefetch(s, folder_id, ids, listed); });
    if (!sources) co_return fail(std::move(sources).error());
    // Parsed with the session given back.
    co_return prefetched_details(std::move(*sources), folder_id);
  }

  Task<Result<std::string>> raw_source(const std::string& folder_id, const std::string& message_id,
                                       std::optional<uint32_t> listed) override {
    // Returns the raw source as fetched, with no parsing.
    auto fetched = co_await fetch(folder_id, message_id, listed);
    if (!fetched) co_return fail(std::move(fetched).error());
    co_return std::move(fetched->raw);
  }

  Task<Result<void>> set_read(const std::string& folder_id, const std::vector<std::string>& ids, bool read,
                              std::optional<uint32_t> listed) override {
    // Marking read adds \Seen and marking unread removes it, as one silent STORE.
    co_return co_await store(folder_id, ids, read ? "+FLAGS.SILENT (\\Seen)" : "-FLAGS.SILENT (\\Seen)", listed);
  }

  Task<Result<void>> set_flag(const std::string& folder_id, const std::vector<std::string>& ids,
                              std::optional<mail::FlagColor> color, std::optional<uint32_t> listed) override {
    // The first change sets \Flagged together with the colour bits; the removal of the other bits
    // follows only if that succeeds.
    auto [first, removal] = flag_change_texts(color);
    auto r = co_await store(folder_id, ids, first, listed);
    if (!r) {
      // A kFolderChanged error is returned as it is, without the fallback.
      if (r.error().payload() == kFolderChanged) co_return r;
      // A server that takes no new keywords still takes \Flagged.
      const char* fallback = color ? "+FLAGS.SILENT (\\Flagged)" : "-FLAGS.SILENT (\\Flagged)";
      co_return co_await store(folder_id, ids, fallback, listed);
    }
    // The removal's result is ignored: \Flagged and the set bits are already stored.
    if (!removal.empty()) (void)co_await store(folder_id, ids, removal, listed);
    co_return Result<void>{};
  }

  Task<Result<void>> move(const std::string& folder_id, const std::vector<std::string>& ids,
                          const std::string& dest_folder_id, std::optional<uint32_t> listed) override {
    co_return co_await with_imap_session<void>(*p_, p_->primary, [&](ImapSession& s) {
      // Runs on the primary slot, like every message change.
      return imap_move_messages(s, folder_id, ids, dest_folder_id, listed);
    });
  }

  Task<Result<void>> remove(const std::string& folder_id, const std::vector<std::string>& ids,
                            std::optional<uint32_t> listed) override {
    // Deletion expunges the given UIDs on the primary slot.
    co_return co_await with_imap_session<void>(
        *p_, p_->primary, [&](ImapSession& s) { return imap_expunge_uids(s, folder_id, ids, listed); });
  }

 private:
  // Shared by get_message and raw_source, so both fetch the full message in the same way.
  Task<Result<FetchedMessage>> fetch(const std::string& folder_id, const std::string& message_id,
                                     std::optional<uint32_t> listed) {
    co_return co_await with_imap_session<FetchedMessage>(
        *p_, p_->primary, [&](ImapSession& s) { return imap_fetch_full_message(s, folder_id, message_id, listed); });
  }

  // One flag change on the primary session, with its own SELECT and retry.
  Task<Result<void>> store(const std::string& folder_id, const std::vector<std::string>& ids, const std::string& change,
                           std::optional<uint32_t> listed) {
    co_return co_await with_imap_session<void>(
        *p_, p_->primary, [&](ImapSession& s) { return imap_uid_store(s, folder_id, ids, change, listed); });
  }

  // Shared ownership keeps the provider, with its slots and token holder, alive for as long as the
  // backend is.
  std::shared_ptr<ImapProvider> p_;
};

}  // namespace

// The only way to obtain the backend: the class itself is local to this file.
std::shared_ptr<MailBackend> make_imap_backend(std::shared_ptr<ImapProvider> provider) {
  return std::make_shared<ImapBackend>(std::move(provider));
}

}  // namespace qv::providers
