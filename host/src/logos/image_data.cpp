/*
 * Identifies an image by its leading bytes and wraps bytes into a base64 data: URL.
 * sniff_image_type tries fixed signatures in order and only then the SVG text test, so bytes with
 * a raster signature are never reported as SVG.
 */
#include "logos/image_data.hpp"

#include "base/util/base64.hpp"
#include "base/util/text.hpp"

namespace qv::logos {

bool has_svg_marker(std::string_view bytes) {
  // Only the first 2,048 bytes are repaired to UTF-8 and lower-cased, which bounds the work on
  // large inputs.
  std::string head = text::to_lower_ascii(text::to_valid_utf8(bytes.substr(0, 2048)));
  return head.find("<svg") != std::string::npos;
}

std::optional<std::string> sniff_image_type(std::string_view b) {
  auto starts = [&](std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
  };
  using namespace std::string_view_literals;
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts("GIF8"sv)) return "image/gif";
  if (starts("\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (b.size() >= 13 && starts("RIFF"sv) && starts("WEBP"sv, 8)) return "image/webp";
  if (has_svg_marker(b)) return "image/svg+xml";
  return std::nullopt;
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + base64_encode(bytes);
}

}  // namespace qv::logos
