#include "contacts/rank.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/util/text.hpp"
#include "base/util/unicode_case.hpp"

namespace qv::contacts {
namespace {

bool ascii_only(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_address_separator(char c) { return c == '.' || c == '_' || c == '-' || c == '@'; }

// A piece of the address between separators starts with q. Pieces are
// compared whole, so a query that itself holds a separator only matches a
// piece that holds none of it: never, unless at the very start (rank 0).
bool address_part_starts_with(std::string_view email, std::string_view q) {
  size_t start = 0;
  for (size_t i = 0; i <= email.size(); ++i) {
    if (i == email.size() || is_address_separator(email[i])) {
      if (starts_with(email.substr(start, i - start), q)) return true;
      start = i + 1;
    }
  }
  return false;
}

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool name_word_starts_with(std::string_view name, std::string_view q) {
  if (ascii_only(name)) {
    // The only White_Space of ASCII text is these six characters, so a word
    // starts wherever one of them comes before, and a query that holds one
    // begins no word. Most names take this way, without splitting.
    if (std::any_of(q.begin(), q.end(), is_ascii_white_space)) return false;
    for (size_t p = name.find(q); p != std::string_view::npos; p = name.find(q, p + 1))
      if (p == 0 || is_ascii_white_space(name[p - 1])) return true;
    return false;
  }
  for (auto word : text::split_unicode_ws(name))
    if (starts_with(word, q)) return true;
  return false;
}

struct Ranked {
  int rank;
  std::string_view name;  // lower-cased
  size_t order;           // place in the de-duplicated gathering order
  const Contact* contact;
};

// Rank, then lower-cased name as bytes (an empty name first), then
// gathering order: a strict order, so keeping the best few keeps it exactly.
bool before(const Ranked& a, const Ranked& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (int c = a.name.compare(b.name); c != 0) return c < 0;
  return a.order < b.order;
}

}  // namespace

std::string lower(std::string_view s) {
  if (!ascii_only(s)) return text::unicode_lower(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string prepare_query(std::string_view query) { return lower(text::trim_unicode_ws(query)); }

std::optional<int> contact_match_rank(std::string_view q, std::string_view name, std::string_view email) {
  // Every rank needs q somewhere: most contacts fail here, at one search each.
  bool in_name = name.find(q) != std::string_view::npos;
  bool in_email = email.find(q) != std::string_view::npos;
  if (!in_name && !in_email) return std::nullopt;
  if (starts_with(name, q) || starts_with(email, q)) return 0;
  if ((in_name && name_word_starts_with(name, q)) || (in_email && address_part_starts_with(email, q))) return 1;
  return 2;
}

ContactBook make_book(std::vector<Contact> contacts) {
  ContactBook b;
  b.names.reserve(contacts.size());
  b.emails.reserve(contacts.size());
  b.repeated.reserve(contacts.size());
  b.index.reserve(contacts.size());
  for (const auto& c : contacts) {
    b.names.push_back(lower(c.name));
    b.emails.push_back(lower(c.email));
  }
  for (const auto& e : b.emails) b.repeated.push_back(!b.index.insert(e).second);
  b.contacts = std::move(contacts);
  return b;
}

ContactList make_contact_list(std::vector<Contact> contacts) {
  return std::make_shared<const ContactBook>(make_book(std::move(contacts)));
}

std::vector<Contact> rank_contacts(std::string_view query, const std::vector<BookView>& lists, size_t limit) {
  std::string q = prepare_query(query);
  if (q.empty() || limit == 0) return {};
  // An entry stays when its address came neither earlier in its own list nor
  // in an earlier list, matching or not: the first occurrence wins whole,
  // even when only a later one would match. Only matches need the check.
  auto in_earlier_list = [&](size_t list, std::string_view email) {
    for (size_t k = 0; k < list; ++k)
      if (lists[k].book->index.count(email)) return true;
    return false;
  };
  // Only the best `limit` are kept, in a heap whose top is the worst of
  // them: the order is strict, so this answers what sorting all would.
  std::vector<Ranked> best;
  auto offer = [&](const Ranked& r) {
    if (best.size() < limit) {
      best.push_back(r);
      std::push_heap(best.begin(), best.end(), before);
    } else if (before(r, best.front())) {
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = r;
      std::push_heap(best.begin(), best.end(), before);
    }
  };
  size_t order = 0;  // gathering order; skipped entries need no number
  for (size_t k = 0; k < lists.size(); ++k) {
    const BookView& v = lists[k];
    if (v.book) {
      const ContactBook& l = *v.book;
      for (size_t i = 0; i < v.size; ++i) {
        auto rank = contact_match_rank(q, l.names[i], l.emails[i]);
        if (rank && !l.repeated[i] && !in_earlier_list(k, l.emails[i]))
          offer({*rank, l.names[i], order++, &l.contacts[i]});
      }
    } else {
      const RecentBook& l = *v.recent;
      for (size_t i = 0; i < v.size; ++i) {
        const RecentItem& e = *l.items[i];
        auto rank = contact_match_rank(q, e.name, e.email);
        if (rank && !l.repeated[i] && !in_earlier_list(k, e.email)) offer({*rank, e.name, order++, &e.contact});
      }
    }
  }
  std::sort_heap(best.begin(), best.end(), before);
  std::vector<Contact> out;
  out.reserve(best.size());
  for (const auto& r : best) out.push_back(*r.contact);
  return out;
}

}  // namespace qv::contacts
