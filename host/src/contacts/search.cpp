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

// Every account's recent correspondents within the window, newest first;
// equal times keep account order, then the store's order. Each account's
// entries are copied while its collection is locked; nothing else is.
ContactList recent_correspondents(recent::RecentAddresses& recent, const std::filesystem::path& root,
                                  const std::vector<AccountConfig>& accounts) {
  const int64_t cutoff = unix_now() - recent::kWindowSeconds;
  std::vector<std::pair<int64_t, Contact>> candidates;
  for (const auto& account : accounts) {
    seed_once(recent, root, account);
    std::lock_guard lock(recent.entries_m);
    const auto& collection = recent::collection_locked(recent, root, account.id);
    std::vector<const recent::Entry*> picked;
    for (const auto& [key, e] : collection)
      if (e.last >= cutoff) picked.push_back(&e);
    // Sorted here, by pointer, so that the copies below are made in their final order.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const recent::Entry* a, const recent::Entry* b) { return a->last > b->last; });
    for (const auto* e : picked) candidates.push_back({e->last, Contact{e->name, e->email}});
  }
  // Each account's run is sorted already: a stable merge of the runs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Contact> out;
  out.reserve(candidates.size());
  for (auto& c : candidates) out.push_back(std::move(c.second));
  return make_contact_list(std::move(out));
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
  if (sources.mail) {
    lists.push_back(recent_correspondents(*recent, state->mailboxes_root, accounts));
  }
  std::vector<const ContactBook*> views;
  for (const auto& l : lists) views.push_back(l.get());
  co_return rank_contacts(query, views, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)));
}

}  // namespace qv::contacts
