// Ranking the suggestions against what the user typed: the gathered lists
// de-duplicated by address, matched, ordered and cut to the limit. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/contacts_state.hpp"

namespace qv::contacts {

// Full Unicode lower-casing; text that is plain ASCII takes a short way with
// the same result.
std::string lower(std::string_view s);

ContactBook make_book(std::vector<Contact> contacts);
ContactList make_contact_list(std::vector<Contact> contacts);

// The query as it is matched: trimmed of White_Space and lower-cased.
std::string prepare_query(std::string_view query);

// How well a contact matches the prepared (non-empty) query, 0 best:
//   0  the name or the address starts with it;
//   1  a word of the name (split at White_Space) starts with it, or a part of
//      the address (split at ".", "_", "-" and "@");
//   2  the name or the address holds it;
// none otherwise. `name` and `email` are already lower-cased.
std::optional<int> contact_match_rank(std::string_view q, std::string_view name, std::string_view email);

// The answer of a search. The lists are walked in order and each
// lower-cased address is kept once (the first occurrence, with its own name
// and writing); of those, the contacts that match `query`,
// by rank, then by lower-cased name (byte order; an empty name first), then
// in gathering order; at most `limit`. A blank query matches nothing.
// The first `size` entries of a list take part. Only the last list may be
// cut short or be the recent correspondents: the address index of an earlier
// list covers all its entries, and the recent list has none.
struct BookView {
  const ContactBook* book = nullptr;
  const RecentBook* recent = nullptr;
  size_t size;
  BookView(const ContactBook* b) : book(b), size(b->contacts.size()) {}
  BookView(const ContactBook* b, size_t n) : book(b), size(n) {}
  BookView(const RecentBook* r, size_t n) : recent(r), size(n) {}
};
std::vector<Contact> rank_contacts(std::string_view query, const std::vector<BookView>& lists, size_t limit);

}  // namespace qv::contacts
