// Strict standard base64 (RFC 4648 section 4) that says what is wrong: the
// Graph attachment reader shows the decoder's description to the user.
#pragma once

#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv::providers {

// Standard alphabet, canonical "=" padding required, no white space, the
// unused bits of the last symbol zero. Errors:
//   "Invalid symbol {byte}, offset {offset}."
//   "Invalid input length: {symbols}"
//   "Invalid last symbol {byte}, offset {offset}."
//   "Invalid padding"
Expected<std::string, std::string> decode_base64_described(std::string_view text);

}  // namespace qv::providers
