// The suggestion record and the cache of the accounts' address books that
// the contact search, the contacts sign-in and the disconnect share.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv::contacts {

// One suggestion: a display name (empty when none is known) and an address
// as its source wrote it.
struct Contact {
  std::string name;
  std::string email;
  bool operator==(const Contact&) const = default;
};
// A suggestion as the interface receives it (base/json/describe.hpp).
constexpr std::string_view record_name(const Contact&) { return "Contact"; }
template <class W>
void describe(const Contact& c, W& w) {
  w.member("name", c.name);
  w.member("email", c.email);
}

// A list of contacts with the lower-cased forms that searches match on,
// computed once when the list is made rather than at every keystroke.
// Moving one keeps `index` valid (it points into the strings' own storage,
// which a vector move leaves in place); it is never copied.
struct ContactBook {
  std::vector<Contact> contacts;
  std::vector<std::string> names;              // lower-cased, by index
  std::vector<std::string> emails;             // lower-cased, by index
  std::vector<char> repeated;                  // by index: the address came earlier in this list
  std::unordered_set<std::string_view> index;  // every lower-cased address

  ContactBook() = default;
  ContactBook(ContactBook&&) = default;
  ContactBook& operator=(ContactBook&&) = default;
  ContactBook(const ContactBook&) = delete;
  ContactBook& operator=(const ContactBook&) = delete;
};

// One recent correspondent as a search sees it: a copy of one store entry
// with its lower-cased forms. Never changed once made, so that the next
// ordering can share it while the entry stays as it was.
struct RecentItem {
  std::string key;     // the store's key of the entry
  Contact contact;     // name and address as the store holds them
  std::string name;    // lower-cased
  std::string email;   // lower-cased
  int64_t last = 0;    // newest message that carried the address
  bool keyed = false;  // `email` is the key itself
};
using RecentItemRef = std::shared_ptr<const RecentItem>;

// One account's items, in the store's key order and in time order (newest
// first, equal times in key order, that is in the store's order).
struct RecentRunData {
  std::vector<RecentItemRef> by_key;
  std::vector<std::pair<int64_t, const RecentItem*>> by_time;  // with each item's `last`
  size_t unkeyed = 0;                                          // items whose `keyed` is false
};
using RecentRun = std::shared_ptr<const RecentRunData>;

// The items last made from the store, by account, and the store's change
// count they were made at. Shared by the
// searches that use them and replaced whole.
struct RecentItems {
  uint64_t changes = 0;
  std::map<std::string, RecentRun> accounts;
};

// The recent correspondents of every account, newest first (equal times in
// account order, then in the store's order), entries older than the window
// included at the end.
struct RecentBook {
  std::shared_ptr<const RecentItems> made_from;  // keeps the items alive
  std::vector<const RecentItem*> items;
  std::vector<char> repeated;  // by index: the address came earlier in this list
};
using RecentList = std::shared_ptr<const RecentBook>;

// A fetched address book. Shared and never changed once made: a search that
// holds one keeps using it while a newer fetch replaces the cache entry.
using ContactList = std::shared_ptr<const ContactBook>;

using Clock = std::chrono::steady_clock;

struct StampedList {
  Clock::time_point at;  // when it was read
  ContactList list;
};

// A list may be reused while fewer than this many whole seconds have passed.
inline constexpr std::chrono::seconds kFreshFor{300};

inline bool is_fresh(Clock::time_point at, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::seconds>(now - at) < kFreshFor;
}

// An account's address-book reads, one at a time (book_read.hpp).
struct AddressBookReads;

struct ContactsState {
  // The system address book. This platform offers none to the host, so
  // nothing ever fills it; searches still look, as on platforms that have one.
  std::mutex system_m;
  std::optional<StampedList> system_contacts;
  // Account id -> its address book as last fetched. Stale entries stay until
  // a fetch replaces them or the account's contacts are disconnected.
  std::mutex remote_m;
  std::map<std::string, StampedList> remote_contacts;
  // Account id -> how many times its grant was removed in this run. A fetch
  // notes the count before it reads the grant and stores its list only while
  // the count stands, so a book read under a removed grant is never kept.
  std::map<std::string, uint64_t> grant_removals;
  // Account id -> its reads of the address book: the one in flight, which
  // every search that needs the book waits for. Under `remote_m`.
  std::map<std::string, std::shared_ptr<AddressBookReads>> reads;
  // The recent correspondents as the last search ordered them, kept until
  // the recent-addresses store changes or the account list does, so that
  // typing a name does not copy and sort the store at every keystroke. After
  // a change only the entries that changed are copied and lower-cased again;
  // the others are shared with the book before.
  std::mutex recent_m;
  uint64_t recent_changes = 0;
  std::vector<std::string> recent_accounts;
  RecentList recent_book;
};

// The system slot's list when it is fresh.
ContactList fresh_system_list(ContactsState& s, Clock::time_point now);
// The account's list when it is fresh.
ContactList fresh_remote_list(ContactsState& s, const std::string& account_id, Clock::time_point now);
// Puts a list in the account's entry, replacing an older one.
void store_remote_list(ContactsState& s, const std::string& account_id, Clock::time_point at, ContactList list);
// The account's grant-removal count, noted before a fetch reads the grant.
uint64_t grant_removals(ContactsState& s, const std::string& account_id);
// Puts a fetched list in the account's entry while the grant it was read
// under stands (no removal since `removals` was noted); false when one came
// between, and nothing is stored.
bool store_fetched_list(ContactsState& s, const std::string& account_id, uint64_t removals, Clock::time_point at,
                        ContactList list);
// After the account's grant was removed: forgets the entry, and every fetch
// begun before this stores nothing.
void drop_remote_list(ContactsState& s, const std::string& account_id);

}  // namespace qv::contacts
