// One read of an account's address book at a time. A read pages through a
// book of up to 20,000 entries, request after request; a search typed key by
// key that found the book stale would otherwise start a whole read per key.
// Instead every caller that needs the book waits for the read in flight and
// takes its outcome, and the first caller after it ends (a failure included)
// starts the next one.
#pragma once

#include <memory>
#include <string>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "contacts/contacts_state.hpp"
#include "oauth/config.hpp"
#include "state/accounts.hpp"

namespace qv::contacts {

// What one read of an account's book came to.
struct BookRead {
  // The book as read, or the read's failure.
  Result<ContactList> book = ContactList{};
  // It became the account's entry: no removal of the grant came between.
  // A book that was not kept is offered to nobody.
  bool kept = false;
};

enum class ReadWanted {
  // Any read that ends after the call: the one in flight, else a new one.
  // The account's entry, when a read made it fresh meanwhile.
  Shared,
  // A read begun after the call: a sign-in that has just stored a new
  // grant cannot take a read begun under the one before it, so it waits
  // for that one to end and then reads.
  Own,
};

// The account's book read under its stored grant with `config`, through
// the account's one read at a time.
Task<BookRead> read_address_book(AppHandle& app, ContactsState& contacts, const AccountConfig& account,
                                 oauth::OAuthConfig config, ReadWanted wanted);

}  // namespace qv::contacts
