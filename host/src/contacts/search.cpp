// search_contacts: gathers the lists (system address book, the accounts'
// address books, recent correspondents), then ranks them.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/core/log.hpp"
#include "contacts/book_read.hpp"
#include "contacts/contact_search.hpp"
#include "contacts/grant.hpp"
#include "contacts/rank.hpp"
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

// The account's address book: the cached list while fresh, else the one
// read of it in flight (a new one when none is). None without a grant, for
// an account that cannot lend one, when the read fails (one diagnostic line
// per search), or when the grant was removed while it ran: then the book is
// neither kept nor offered.
Task<ContactList> address_book(AppHandle& app, ContactsState& contacts, const AccountConfig& account) {
  // Noted before the grant is read: a removal after this point retires the
  // book this search would take, whichever read it waits for.
  const uint64_t removals = grant_removals(contacts, account.id);
  if (auto cached = fresh_remote_list(contacts, account.id, Clock::now())) co_return cached;
  bool granted = co_await grant_stored(app, account.id);
  if (!granted) co_return nullptr;
  auto config = co_await grant_config(app, account);
  if (!config) co_return nullptr;
  auto read = co_await read_address_book(app, contacts, account, std::move(config).value(), ReadWanted::Shared);
  if (!read.book) {
    log::line("[contacts] {}: {}", log::account(account.id), log::failure(read.book.error()));
    co_return nullptr;
  }
  co_return read.kept&& grant_removals(contacts, account.id) == removals ? *read.book : nullptr;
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

RecentItemRef make_item(const std::string& key, const recent::Entry& e) {
  std::string email = lower(e.email);
  bool keyed = email == key;
  return std::make_shared<const RecentItem>(
      RecentItem{key, Contact{e.name, e.email}, lower(e.name), std::move(email), e.last, keyed});
}

using Timed = std::pair<int64_t, const RecentItem*>;

bool newer(const Timed& a, const Timed& b) { return a.first > b.first; }

// The account's items made under the store's lock. An entry that is as it
// was when `before` was made keeps its item; only new and changed entries
// are copied and lower-cased.
RecentRun walk_items(const recent::Collection& c, const RecentRunData* before) {
  RecentRunData out;
  out.by_key.reserve(c.size());
  size_t j = 0;
  for (const auto& [key, e] : c) {
    if (before) {
      // Both run in the map's key order: one forward walk finds every match.
      const auto& was = before->by_key;
      while (j < was.size() && was[j]->key < key) ++j;
      if (j < was.size() && was[j]->key == key) {
        const RecentItem& old = *was[j];
        if (old.last == e.last && old.contact.name == e.name && old.contact.email == e.email) {
          out.by_key.push_back(was[j]);
          continue;
        }
      }
    }
    out.by_key.push_back(make_item(key, e));
  }
  out.by_time.reserve(out.by_key.size());
  for (const auto& e : out.by_key) {
    out.by_time.push_back({e->last, e.get()});
    out.unkeyed += !e->keyed;
  }
  std::stable_sort(out.by_time.begin(), out.by_time.end(), newer);
  return std::make_shared<const RecentRunData>(std::move(out));
}

// Beyond this many changed keys one walk of the whole collection is cheaper
// than finding each.
constexpr size_t kPatchAtMost = 64;

// `before` with the entries of the given keys (sorted, each once) made anew
// from the collection, added or dropped; the time order is kept by moving
// only those.
RecentRun patch_items(const recent::Collection& c, const RecentRunData& before, const std::vector<std::string>& keys) {
  RecentRunData out;
  out.by_key = before.by_key;
  out.unkeyed = before.unkeyed;
  std::vector<const RecentItem*> gone, added;
  for (const auto& key : keys) {
    auto pos = std::lower_bound(out.by_key.begin(), out.by_key.end(), key,
                                [](const RecentItemRef& e, const std::string& k) { return e->key < k; });
    bool there = pos != out.by_key.end() && (*pos)->key == key;
    if (there) {
      gone.push_back(pos->get());
      out.unkeyed -= !(*pos)->keyed;
    }
    auto e = c.find(key);
    if (e == c.end()) {
      if (there) out.by_key.erase(pos);
      continue;
    }
    auto item = make_item(key, e->second);
    out.unkeyed += !item->keyed;
    added.push_back(item.get());
    if (there)
      *pos = std::move(item);
    else
      out.by_key.insert(pos, std::move(item));
  }
  std::sort(gone.begin(), gone.end());
  out.by_time.reserve(before.by_time.size() + added.size());
  for (const auto& t : before.by_time)
    if (!std::binary_search(gone.begin(), gone.end(), t.second)) out.by_time.push_back(t);
  for (const RecentItem* a : added) {
    // After every newer item and every item of the same time with a smaller key.
    auto at = std::lower_bound(out.by_time.begin(), out.by_time.end(), Timed{a->last, a}, newer);
    while (at != out.by_time.end() && at->first == a->last && at->second->key < a->key) ++at;
    out.by_time.insert(at, Timed{a->last, a});
  }
  return std::make_shared<const RecentRunData>(std::move(out));
}

// The keys of each account that changed since the store's count was
// `since`, read from its notes; none when a change since has no note.
std::optional<std::map<std::string, std::vector<std::string>>> touched_since(const recent::RecentAddresses& recent,
                                                                             uint64_t since) {
  if (since > recent.changes) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  uint64_t next = since + 1;
  for (const auto& note : recent.notes) {
    if (note.change < next) continue;
    if (note.change != next) return std::nullopt;
    auto& keys = out[note.account_id];
    keys.insert(keys.end(), note.keys.begin(), note.keys.end());
    ++next;
  }
  if (next != recent.changes + 1) return std::nullopt;
  for (auto& [id, keys] : out) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  return out;
}

// Every account's recent correspondents, newest first; equal times keep
// account order, then the store's order. Entries older than the window are
// kept at the end, so one ordering serves until the store changes.
RecentList order_recent(std::shared_ptr<const RecentItems> items, const std::vector<AccountConfig>& accounts) {
  std::vector<Timed> timed, merged;
  size_t contributing = 0;
  bool keyed = true;
  for (const auto& account : accounts) {
    auto it = items->accounts.find(account.id);
    if (it == items->accounts.end() || it->second->by_key.empty()) continue;
    const RecentRunData& run = *it->second;
    ++contributing;
    keyed = keyed && run.unkeyed == 0;
    // Each account's run is in time order already: a merge that takes the
    // earlier account first at equal times.
    merged.clear();
    merged.reserve(timed.size() + run.by_time.size());
    std::merge(timed.begin(), timed.end(), run.by_time.begin(), run.by_time.end(), std::back_inserter(merged), newer);
    timed.swap(merged);
  }
  RecentBook book;
  book.items.reserve(timed.size());
  for (const auto& t : timed) book.items.push_back(t.second);
  // One collection holds each key once, so its addresses can only repeat
  // when one was stored under a key that is not its lower-cased form.
  book.repeated.assign(book.items.size(), 0);
  if (contributing > 1 || !keyed) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(book.items.size());
    for (size_t i = 0; i < book.items.size(); ++i) book.repeated[i] = !seen.insert(book.items[i]->email).second;
  }
  book.made_from = std::move(items);
  return std::make_shared<const RecentBook>(std::move(book));
}

// The recent correspondents within the window: the ordering of the last
// search while the store and the account list are as they were, else a new
// one. Seeds each account once per run first. The store's lock and the
// contacts state's lock are never held together.
BookView recent_correspondents(ContactsState& contacts, recent::RecentAddresses& recent,
                               const std::filesystem::path& root, const std::vector<AccountConfig>& accounts,
                               RecentList& hold) {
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
  RecentList before;
  {
    std::lock_guard lock(contacts.recent_m);
    if (contacts.recent_book && contacts.recent_changes == changes && contacts.recent_accounts == ids)
      hold = contacts.recent_book;
    else
      before = contacts.recent_book;
  }
  if (!hold) {
    auto items = std::make_shared<RecentItems>();
    {
      std::lock_guard lock(recent.entries_m);
      std::optional<std::map<std::string, std::vector<std::string>>> touched;
      if (before) touched = touched_since(recent, before->made_from->changes);
      for (const auto& account : accounts) {
        const recent::Collection& c = recent::collection_locked(recent, root, account.id);
        const RecentRun* was = nullptr;
        if (before)
          if (auto it = before->made_from->accounts.find(account.id); it != before->made_from->accounts.end())
            was = &it->second;
        RecentRun& run = items->accounts[account.id];
        if (was && touched) {
          auto t = touched->find(account.id);
          if (t == touched->end()) {
            run = *was;
            continue;
          }
          if (t->second.size() <= kPatchAtMost) {
            run = patch_items(c, **was, t->second);
            continue;
          }
        }
        run = walk_items(c, was ? was->get() : nullptr);
      }
      items->changes = recent.changes;
    }
    hold = order_recent(items, accounts);
    // What is replaced is released after the lock, outside it.
    RecentList old_book = hold;
    {
      std::lock_guard lock(contacts.recent_m);
      contacts.recent_changes = hold->made_from->changes;
      contacts.recent_accounts = std::move(ids);
      std::swap(contacts.recent_book, old_book);
    }
  }
  // Newest first: those inside the window are a prefix.
  auto end = std::partition_point(hold->items.begin(), hold->items.end(),
                                  [&](const RecentItem* e) { return e->last >= cutoff; });
  return BookView(hold.get(), static_cast<size_t>(end - hold->items.begin()));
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
  views.reserve(lists.size());
  for (const auto& l : lists) views.emplace_back(l.get());
  RecentList recent_book;
  if (sources.mail)
    views.push_back(recent_correspondents(*contacts, *recent, state->mailboxes_root, accounts, recent_book));
  co_return rank_contacts(query, views, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)));
}

}  // namespace qv::contacts
