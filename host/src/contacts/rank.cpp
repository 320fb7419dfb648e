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

bool name_word_starts_with(std::string_view name, std::string_view q) {
  for (auto word : text::split_unicode_ws(name))
    if (starts_with(word, q)) return true;
  return false;
}

struct Ranked {
  int rank;
  std::string name;  // lower-cased
  const Contact* contact;
};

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

std::vector<Contact> rank_contacts(std::string_view query, const std::vector<const std::vector<Contact>*>& lists,
                                   size_t limit) {
  std::string q = prepare_query(query);
  if (q.empty()) return {};
  std::vector<Ranked> ranked;
  std::unordered_set<std::string> seen;
  for (auto* l : lists) {
    for (const Contact& c : *l) {
      std::string email = lower(c.email);
      // The address decides sameness before any matching: a later entry of a
      // known address is dropped even when it alone would match.
      if (!seen.insert(email).second) continue;
      std::string name = lower(c.name);
      if (auto rank = contact_match_rank(q, name, email)) ranked.push_back({*rank, std::move(name), &c});
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.name < b.name;
  });
  std::vector<Contact> out;
  for (size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(*ranked[i].contact);
  return out;
}

}  // namespace qv::contacts
