/*
 * Reads and updates the contacts cache in `ContactsState`: the system slot under `system_m`, and
 * each account's list and grant-removal count under `remote_m`. A fetch calls `grant_removals`
 * before it reads the grant, then `store_fetched_list`, which stores nothing if `drop_remote_list`
 * raised the count in between. Each writer moves the list it replaces into a local declared before
 * its lock guard, so that list is destroyed only after the guard has unlocked.
 */
#include "contacts/contacts_state.hpp"

namespace qv::contacts {

ContactList fresh_system_list(ContactsState& s, Clock::time_point now) {
  std::lock_guard lock(s.system_m);
  if (s.system_contacts && is_fresh(s.system_contacts->at, now)) return s.system_contacts->list;
  return nullptr;
}

ContactList fresh_remote_list(ContactsState& s, const std::string& account_id, Clock::time_point now) {
  std::lock_guard lock(s.remote_m);
  auto it = s.remote_contacts.find(account_id);
  if (it != s.remote_contacts.end() && is_fresh(it->second.at, now)) return it->second.list;
  return nullptr;
}

void store_remote_list(ContactsState& s, const std::string& account_id, Clock::time_point at, ContactList list) {
  ContactList replaced;  // released after the lock, outside it
  std::lock_guard lock(s.remote_m);
  auto& slot = s.remote_contacts[account_id];
  // Moving into `replaced` rather than overwriting in place keeps the old book's possible
  // destruction out of the critical section.
  replaced = std::move(slot.list);
  slot = StampedList{at, std::move(list)};
}

uint64_t grant_removals(ContactsState& s, const std::string& account_id) {
  std::lock_guard lock(s.remote_m);
  auto it = s.grant_removals.find(account_id);
  return it == s.grant_removals.end() ? 0 : it->second;
}

bool store_fetched_list(ContactsState& s, const std::string& account_id, uint64_t removals, Clock::time_point at,
                        ContactList list) {
  ContactList replaced;  // released after the lock, outside it
  std::lock_guard lock(s.remote_m);
  auto it = s.grant_removals.find(account_id);
  // An account with no count reads as 0: a fetch that noted 0 stores, but after one drop the count
  // is 1 and the same fetch returns false.
  if ((it == s.grant_removals.end() ? 0 : it->second) != removals) return false;
  auto& slot = s.remote_contacts[account_id];
  replaced = std::move(slot.list);
  slot = StampedList{at, std::move(list)};
  return true;
}

void drop_remote_list(ContactsState& s, const std::string& account_id) {
  ContactList dropped;  // released after the lock, outside it
  std::lock_guard lock(s.remote_m);
  // The count rises even when no list is cached, so a fetch already running for an account without
  // an entry is refused too.
  ++s.grant_removals[account_id];
  if (auto it = s.remote_contacts.find(account_id); it != s.remote_contacts.end()) {
    dropped = std::move(it->second.list);
    s.remote_contacts.erase(it);
  }
}

}  // namespace qv::contacts
