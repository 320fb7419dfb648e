// Contact search and its sources: address suggestions, the accounts' contacts
// state, the contacts sign-in and its undoing, and the system address book
// this platform does not have. The command table turns the answers into JSON
// by the records' describe lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "contacts/contacts_state.hpp"
#include "state/app_state.hpp"

namespace qv::recent {
struct RecentAddresses;
}

namespace qv::contacts {

// Which sources one search reads; each on unless switched off.
struct Sources {
  bool contacts = true;   // the system address book
  bool google = true;     // address books of Gmail accounts
  bool microsoft = true;  // address books of Microsoft accounts
  bool mail = true;       // every account's recent correspondents
};

inline constexpr size_t kDefaultLimit = 8;

// Ranked suggestions for `query`. Never fails: a source that cannot be read
// contributes nothing (a failed fetch writes one "[contacts] " line).
Task<std::vector<Contact>> search_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<ContactsState> contacts,
                                           std::shared_ptr<AppState> state,
                                           std::shared_ptr<recent::RecentAddresses> recent, std::string query,
                                           uint64_t limit, Sources sources);

// One Microsoft or Gmail account's contacts state.
struct AccountContacts {
  std::string account_id;
  bool connected = false;                  // its grant's entry can be read
  std::optional<std::string> unavailable;  // why it cannot lend contacts
};
constexpr std::string_view record_name(const AccountContacts&) { return "AccountContacts"; }
template <class W>
void describe(const AccountContacts& a, W& w) {
  w.member("accountId", a.account_id);
  w.member("connected", a.connected);
  w.member("unavailable", a.unavailable);
}
Task<std::vector<AccountContacts>> account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state);

// Forgets the account's grant and its cached address book. A grant the
// credential store could not delete stays with its book, and the failure
// says so (kGrantStayed, the store's reason).
inline constexpr const char* kGrantStayed = "The contacts sign-in stayed in the keyring: it couldn't be removed (";
Task<Result<void>> disconnect_account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<ContactsState> contacts,
                                               std::string account_id);

// Signs the account's contacts grant in through the browser, stores it,
// reads the address book once and caches it; answers how many addresses.
Task<Result<size_t>> connect_account_contacts(std::shared_ptr<AppHandle> app, std::shared_ptr<AppState> state,
                                              std::shared_ptr<ContactsState> contacts, std::string account_id);

// The system address book: this platform offers none.
inline constexpr const char* kSystemContactsStatus = "unsupported";
Task<bool> request_contacts_access(std::shared_ptr<AppHandle> app);

}  // namespace qv::contacts
