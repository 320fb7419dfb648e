/*
 * Maps an HTML named reference to its UTF-8 text through a hash map built once, on the first
 * lookup, from the included table.
 */
#include "mime/html_entities.hpp"

#include <unordered_map>

namespace qv::mime {
namespace {

struct NamedEntity {
  std::string_view name;
  std::string_view text;
};

#include "mime/html_entities_table.inc"

}  // namespace

size_t longest_entity_name() { return kLongestEntityName; }

std::optional<std::string_view> named_entity_text(std::string_view name) {
  // An empty name, or one longer than the table's longest, cannot match, so it returns none
  // without touching the map.
  if (name.empty() || name.size() > kLongestEntityName) return std::nullopt;
  // Looked up by hash: text full of references reads one each.
  static const auto* const by_name = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    m->reserve(std::size(kNamedEntities));
    // When a name appears twice in the table, emplace keeps its first text.
    for (const auto& e : kNamedEntities) m->emplace(e.name, e.text);
    return m;
  }();
  auto it = by_name->find(name);
  if (it == by_name->end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::mime
