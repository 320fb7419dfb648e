// The JSON form of one account's recent addresses: one compact object from
// address key to {"name", "email", "last"}.
#pragma once

#include <string>
#include <string_view>

#include "base/util/expected.hpp"
#include "recent/recent_addresses.hpp"

namespace qv::recent {

// The collection as the file holds it.
std::string serialize_collection(const Collection& c);
// Reads a file's text. Every entry needs `name` and `email` as strings and
// `last` as a signed 64-bit integer; other keys of an entry are ignored. A
// missing, repeated or mistyped key fails the whole text.
Expected<Collection, std::string> parse_collection(std::string_view text);

}  // namespace qv::recent
