// HTML's named character references ("&eacute;" and the rest of its list).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::mime {

// The longest name in the list: a reader looks no further ahead than this
// for the ";" that ends a reference.
size_t longest_entity_name();

// The text (UTF-8) of the named reference `name` (without "&" and ";",
// case-sensitive), or none when HTML has no such name.
std::optional<std::string_view> named_entity_text(std::string_view name);

}  // namespace qv::mime
