/*
 * Turns parsed Graph and People API bodies into contact records. Each page reader walks the body's
 * person array, makes one name-and-address record per text address, and takes the continuation
 * link or token if it is text. clean_contacts then filters and dedupes the collected list.
 * error_message and refused_for_scope read the bodies of failed requests. A missing or wrongly
 * typed member yields an empty result, never an error.
 */
#include "contacts/address_book.hpp"

#include <unordered_set>

#include "base/util/text.hpp"
#include "contacts/rank.hpp"

namespace qv::contacts {
namespace {

using json::member;

// An absent or non-text member reads as an empty string.
std::string text_member(const json::Value& v, std::string_view key) {
  auto* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Unlike text_member, this keeps an absent member apart from an empty string.
std::optional<std::string> optional_text(const json::Value& v, std::string_view key) {
  auto* m = member(v, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

// One record per element of `person`[`list`] that holds text under `field`.
// An address that is blank after trimming still makes a record here; the
// cleaning drops it with the other addresses without "@".
void add_addresses(std::vector<Contact>& out, const json::Value& person, std::string_view list, std::string_view field,
                   const std::string& name) {
  auto* items = member(person, list);
  if (!items || !items->is_array()) return;
  for (const auto& item : *items) {
    auto* a = member(item, field);
    if (!a || !a->is_string()) continue;
    out.push_back({name, std::string(text::trim_unicode_ws(a->get_ref<const std::string&>()))});
  }
}

// A missing list, or one that is not an array, calls read for nothing.
template <class Read>
void each_element(const json::Value& body, std::string_view list_key, Read read) {
  auto* list = member(body, list_key);
  if (!list || !list->is_array()) return;
  for (const auto& person : *list) read(person);
}

}  // namespace

json::Value body_json(std::string_view body) {
  auto v = json::parse(body);
  // A body that does not parse becomes a default Value, so the readers find no members in it.
  return v ? std::move(v).value() : json::Value();
}

std::vector<Contact> graph_person_emails(const json::Value& person, std::string_view key) {
  std::vector<Contact> out;
  add_addresses(out, person, key, "address", text_member(person, "displayName"));
  return out;
}

std::vector<Contact> google_person_emails(const json::Value& person) {
  std::string name;
  // With no names, or an empty array, the name stays empty.
  if (auto* names = member(person, "names"); names && names->is_array() && !names->empty())
    name = text_member((*names)[0], "displayName");
  std::vector<Contact> out;
  add_addresses(out, person, "emailAddresses", "value", name);
  return out;
}

GraphPage read_graph_page(const json::Value& body, std::string_view address_key) {
  GraphPage page;
  each_element(body, "value", [&](const json::Value& person) {
    for (auto& c : graph_person_emails(person, address_key)) page.contacts.push_back(std::move(c));
  });
  page.next_link = optional_text(body, "@odata.nextLink");
  return page;
}

PeoplePage read_people_page(const json::Value& body, std::string_view list_key) {
  PeoplePage page;
  each_element(body, list_key, [&](const json::Value& person) {
    for (auto& c : google_person_emails(person)) page.contacts.push_back(std::move(c));
  });
  page.next_token = optional_text(body, "nextPageToken");
  return page;
}

// Stable compaction in place: kept never passes i, so each record moves only forward. Example:
// ["a@x", "b", "A@X", "c@y"] keeps "a@x", drops "b" (no '@'), drops "A@X" if lower() matches it to
// "a@x", and moves "c@y" to slot 1. The list is then resized to 2.
void clean_contacts(std::vector<Contact>& list) {
  std::unordered_set<std::string> seen;
  seen.reserve(list.size());
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].email.find('@') == std::string::npos) continue;
    if (!seen.insert(lower(list[i].email)).second) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

std::string error_message(const json::Value& body) {
  // An error object whose message is missing or not text falls through to the default.
  if (auto* e = member(body, "error")) {
    if (auto m = optional_text(*e, "message")) return *m;
  }
  return "request failed";
}

bool refused_for_scope(int status, std::string_view challenge, const json::Value& body) {
  if (status != 403) return false;
  // Both the quoted and unquoted forms of the challenge parameter are accepted.
  if (challenge.find("error=\"insufficient_scope\"") != std::string_view::npos ||
      challenge.find("error=insufficient_scope") != std::string_view::npos)
    return true;
  auto* e = member(body, "error");
  auto* details = e ? member(*e, "details") : nullptr;
  if (!details || !details->is_array()) return false;
  for (const auto& d : *details)
    if (optional_text(d, "reason") == "ACCESS_TOKEN_SCOPE_INSUFFICIENT") return true;
  return false;
}

}  // namespace qv::contacts
