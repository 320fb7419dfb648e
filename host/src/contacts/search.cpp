// search_contacts: gathers the lists (system address book, the accounts'
// address books, recent correspondents), then ranks them.
#include <algorithm>
#include <cstdio>

#include "contacts/commands.hpp"
#include "contacts/fetch.hpp"
#include "contacts/grant.hpp"
#include "contacts/rank.hpp"
#include "contacts/services.hpp"
#include "mail/page_cache.hpp"
#include "recent/record.hpp"

namespace qv::contacts {
namespace {

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool lends_address_book(const AccountConfig& a, const Sources& s) {
  return (a.kind == AccountKind::Microsoft && s.microsoft) || (a.kind == AccountKind::Gmail && s.google);
}

// The account's address book: the cached list while fresh, else a new
// fetch under its grant. None without a grant, for an account that cannot
// lend one, or when the fetch fails (one diagnostic line).
Task<ContactList> address_book(AppHandle& app, ContactsState& contacts, const AccountConfig& account) {
  if (auto cached = fresh_remote_list(contacts, account.id, Clock::now())) co_return cached;
  bool granted = co_await grant_stored(app, account.id);
  if (!granted) co_return nullptr;
  auto config = co_await grant_config(app, account);
  if (!config) co_return nullptr;
  auto tokens = grant_tokens(app, account.id, std::move(config).value());
  auto fetched = co_await fetch_remote_contacts(*tokens, account, fetch_settings(app));
  if (!fetched) {
    std::fprintf(stderr, "[contacts] %s: %s\n", account.email.c_str(), fetched.error().display().c_str());
    co_return nullptr;
  }
  auto list = make_contact_list(std::move(fetched).value());
  store_remote_list(contacts, account.id, Clock::now(), list);
  co_return list;
}

// Seeds an account's recent addresses once per run from the first pages in
// its page cache, whatever they hold.
void seed_once(recent::RecentAddresses& recent, const std::filesystem::path& root, const AccountConfig& account) {
  {
    std::lock_guard lock(recent.seeded_m);
    if (!recent.seeded.insert(account.id).second) return;
  }
  std::vector<mail::MessageSummary> messages;
  for (const auto& folder : mail::load_cached_folders(root, account.id).value_or(std::vector<mail::Folder>{})) {
    auto page = mail::load_cached_message_page(root, account.id, mail::messages_cache_key(folder.id));
    if (!page) continue;
    for (auto& m : page->messages) messages.push_back(std::move(m));
  }
  recent::record_recent(recent, root, account, messages);
}

// Every account's recent correspondents, newest first; equal times keep
// account order, then the store's order. Entries older than the window are
// kept at the end, so one ordering serves until the store changes.
ContactList order_recent(recent::RecentAddresses& recent, const std::filesystem::path& root,
                         const std::vector<AccountConfig>& accounts) {
  std::vector<std::pair<int64_t, Contact>> candidates;
  for (const auto& account : accounts) {
    std::vector<const recent::Entry*> picked;
    for (const auto& [key, e] : recent::collection_locked(recent, root, account.id)) picked.push_back(&e);
    // Sorted here, by pointer, so that the copies below are made in their final order.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const recent::Entry* a, const recent::Entry* b) { return a->last > b->last; });
    for (const auto* e : picked) candidates.push_back({e->last, Contact{e->name, e->email}});
  }
  // Each account's run is sorted already: a stable merge of the runs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Contact> out;
  std::vector<int64_t> lasts;
  out.reserve(candidates.size());
  lasts.reserve(candidates.size());
  for (auto& c : candidates) {
    lasts.push_back(c.first);
    out.push_back(std::move(c.second));
  }
  auto book = make_book(std::move(out));
  book.lasts = std::move(lasts);
  return std::make_shared<const ContactBook>(std::move(book));
}

// The recent correspondents within the window: the ordering of the last
// search while the store and the account list are as they were, else a new
// one. Seeds each account once per run first. The store's lock and the
// contacts state's lock are never held together.
BookView recent_correspondents(ContactsState& contacts, recent::RecentAddresses& recent,
                               const std::filesystem::path& root, const std::vector<AccountConfig>& accounts,
                               ContactList& hold) {
  const int64_t cutoff = unix_now() - recent::kWindowSeconds;
  std::vector<std::string> ids;
  for (const auto& account : accounts) {
    seed_once(recent, root, account);
    ids.push_back(account.id);
  }
  uint64_t changes;
  {
    std::lock_guard lock(recent.entries_m);
    for (const auto& id : ids) (void)recent::collection_locked(recent, root, id);
    changes = recent.changes;
  }
  {
    std::lock_guard lock(contacts.recent_m);
    if (contacts.recent_book && contacts.recent_changes == changes && contacts.recent_accounts == ids)
      hold = contacts.recent_book;
  }
  if (!hold) {
    {
      std::lock_guard lock(recent.entries_m);
      changes = recent.changes;
      hold = order_recent(recent, root, accounts);
    }
    std::lock_guard lock(contacts.recent_m);
    contacts.recent_changes = changes;
    contacts.recent_accounts = std::move(ids);
    contacts.recent_book = hold;
  }
  // Newest first: those inside the window are a prefix.
  auto end = std::partition_point(hold->lasts.begin(), hold->lasts.end(), [&](int64_t t) { return t >= cutoff; });
  return BookView(hold.get(), static_cast<size_t>(end - hold->lasts.begin()));
}

}  // namespace

Task<std::vector<Contact>> search_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<ContactsState> contacts,
                                           std::shared_ptr<AppState> state,
                                           std::shared_ptr<recent::RecentAddresses> recent, std::string query,
                                           uint64_t limit, Sources sources) {
  std::vector<ContactList> lists;  // held here, so a replaced cache entry stays alive
  if (sources.contacts) {
    if (auto system = fresh_system_list(*contacts, Clock::now())) lists.push_back(std::move(system));
  }
  std::vector<AccountConfig> accounts;
  {
    auto guard = co_await state->account_list.lock().read();
    accounts = state->account_list.value();
  }
  for (const auto& account : accounts) {
    if (!lends_address_book(account, sources)) continue;
    auto book = co_await address_book(*app, *contacts, account);
    if (book) lists.push_back(std::move(book));
  }
  std::vector<BookView> views;
  for (const auto& l : lists) views.emplace_back(l.get());
  ContactList recent_book;
  if (sources.mail) views.push_back(recent_correspondents(*contacts, *recent, state->mailboxes_root, accounts, recent_book));
  co_return rank_contacts(query, views, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)));
}

}  // namespace qv::contacts
