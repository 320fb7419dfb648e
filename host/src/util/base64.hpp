// Base64 (RFC 4648 section 4): the standard alphabet, "=" padding, no line
// breaks. Pure, so fuzz builds can take it alone.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string base64_encode(std::string_view bytes);

}  // namespace qv
