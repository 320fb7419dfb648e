#include "mime/html_entities.hpp"

#include <algorithm>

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
  if (name.empty() || name.size() > kLongestEntityName) return std::nullopt;
  const auto* end = std::end(kNamedEntities);
  const auto* it = std::lower_bound(std::begin(kNamedEntities), end, name,
                                    [](const NamedEntity& e, std::string_view n) { return e.name < n; });
  if (it == end || it->name != name) return std::nullopt;
  return it->text;
}

}  // namespace qv::mime
