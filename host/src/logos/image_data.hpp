// Telling an image's type from its first bytes, and its data: URL. The
// Content-Type a server sends is not trusted: sites answer icon URLs with
// HTML error pages served as image/x-icon and the like.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::logos {

// "image/png", "image/jpeg", "image/gif", "image/x-icon", "image/webp" by
// signature, else "image/svg+xml" when the first 2,048 bytes contain "<svg"
// (any ASCII case); none otherwise.
std::optional<std::string> sniff_image_type(std::string_view bytes);

// "<svg" in any ASCII case within the first 2,048 bytes, read as UTF-8 with
// replacement.
bool has_svg_marker(std::string_view bytes);

// "data:{mime};base64,{standard Base64 of bytes}".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace qv::logos
