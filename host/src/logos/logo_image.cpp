/*
 * Decides whether a fetched or cached logo may reach the page. bounded_picture sniffs the bytes
 * and sends SVG to the drawer, accepting only a PNG answer. A raster picture passes only when
 * raster_size reads a declared size of at most kMaxRasterSide per side. The per-format readers
 * pull width and height from PNG, JPEG, GIF, ICO and WebP headers and give none for a short or
 * unknown header. logo_data_url wraps the result as a data: URL, and stored_logo re-checks a
 * cached data: URL, keeping it unchanged when picture and type come through as they were.
 */
#include "logos/logo_image.hpp"

#include <algorithm>

#include "base/util/base64.hpp"
#include "logos/drawing.hpp"
#include "logos/image_data.hpp"

namespace qv::logos {

namespace {

using Bytes = std::string_view;

// These readers check no length; the format readers test the length before calling them.
uint32_t be16(Bytes b, size_t at) { return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]); }
uint32_t le16(Bytes b, size_t at) { return uint8_t(b[at]) | (uint32_t(uint8_t(b[at + 1])) << 8); }
uint32_t le24(Bytes b, size_t at) { return le16(b, at) | (uint32_t(uint8_t(b[at + 2])) << 16); }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
uint32_t be32(Bytes b, size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

std::optional<PictureSize> png_size(Bytes b) {
  // IHDR must be the first chunk, at byte 12, with width and height as big-endian 32-bit values at
  // 16 and 20.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{be32(b, 16), be32(b, 20)};
}

// The first frame header before the first scan.
std::optional<PictureSize> jpeg_size(Bytes b) {
  // Starts past the file's two opening bytes.
  size_t at = 2;
  while (at < b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    while (at < b.size() && uint8_t(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return std::nullopt;
    uint8_t m = uint8_t(b[at++]);
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (m == 0xD9 || m == 0xDA) return std::nullopt;                   // end, or a scan before any frame
    if (at + 2 > b.size()) return std::nullopt;
    // The length counts its own two bytes and `at` points at it, so the next marker is `len` bytes
    // on.
    uint32_t len = be16(b, at);
    if (len < 2) return std::nullopt;
    // Frame markers are C0 to CF except C4, C8 and CC. Their header keeps height at +3 and width
    // at +5 after the length field.
    bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (at + 7 > b.size()) return std::nullopt;
      return PictureSize{be16(b, at + 5), be16(b, at + 3)};
    }
    // A length running past the end ends the loop with none.
    at += len;
  }
  return std::nullopt;
}

// The logical screen and every frame's far corner.
std::optional<PictureSize> gif_size(Bytes b) {
  if (b.size() < 13) return std::nullopt;
  // The logical screen size at bytes 6 and 8 is the starting value; frames can only enlarge it.
  PictureSize s{le16(b, 6), le16(b, 8)};
  // A colour table is present when bit 0x80 is set and holds 3 << (n + 1) bytes, where n is the
  // low three bits; n = 7 gives 768.
  auto table = [](uint8_t flags) -> size_t { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; };
  size_t at = 13 + table(uint8_t(b[10]));
  auto skip_blocks = [&] {
    while (at < b.size()) {
      // Data blocks are length-prefixed, and a zero length ends them.
      uint8_t n = uint8_t(b[at++]);
      if (n == 0) return;
      at += n;
    }
  };
  while (at < b.size()) {
    uint8_t kind = uint8_t(b[at]);
    if (kind == 0x21) {  // extension: label, then data blocks
      // Skips the introducer and the label byte.
      at += 2;
      skip_blocks();
    } else if (kind == 0x2C) {  // a frame
      if (at + 10 > b.size()) break;
      // A frame's far corner is left plus width and top plus height, so a 10x10 frame at x 1000 on
      // a 16x16 screen gives width 1010.
      s.width = std::max(s.width, le16(b, at + 1) + le16(b, at + 5));
      s.height = std::max(s.height, le16(b, at + 3) + le16(b, at + 7));
      at += 10 + table(uint8_t(b[at + 9])) + 1;  // the code size byte
      skip_blocks();
    } else {
      break;  // the trailer, or bytes no decoder reads on from
    }
  }
  return s;
}

// The directory's sizes and those of the pictures inside (PNG or bitmap),
// which the decoder goes by.
std::optional<PictureSize> ico_size(Bytes b) {
  // Needs reserved word 0 and type 1 or 2; 16-byte directory entries follow the 6-byte header.
  if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2)) return std::nullopt;
  uint32_t count = le16(b, 4);
  if (count == 0 || 6 + size_t{count} * 16 > b.size()) return std::nullopt;
  PictureSize s;
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = 6 + size_t{i} * 16;
    // An entry's side byte of 0 counts as 256.
    s.width = std::max<uint32_t>(s.width, uint8_t(b[e]) ? uint8_t(b[e]) : 256);
    s.height = std::max<uint32_t>(s.height, uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256);
    size_t offset = le32(b, e + 12);
    // Every entry's data must start inside the file and have a readable size, or the whole file
    // gives none.
    if (offset >= b.size()) return std::nullopt;
    Bytes data = b.substr(offset);
    std::optional<PictureSize> inner;
    if (data.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
      inner = png_size(data);
    } else if (data.size() >= 12 && le32(data, 0) == 12) {
      inner = PictureSize{le16(data, 4), le16(data, 6) / 2};
    } else if (data.size() >= 12 && le32(data, 0) >= 16) {
      auto side = [&](size_t at) {
        int64_t v = int32_t(le32(data, at));
        return uint32_t(std::min<int64_t>(v < 0 ? -v : v, UINT32_MAX));
      };
      inner = PictureSize{side(4), side(8) / 2};  // the height counts the mask too
    }
    if (!inner) return std::nullopt;
    // Width and height are maxima taken separately, so they may come from different entries. An
    // entry byte of 0 with a 64x64 PNG inside gives 256x256.
    s.width = std::max(s.width, inner->width);
    s.height = std::max(s.height, inner->height);
  }
  return s;
}

std::optional<PictureSize> webp_size(Bytes b) {
  // The chunk name sits at 12 and its payload at 20. "VP8 " keeps 14-bit sides after a three-byte
  // start code, "VP8L" keeps sides minus one in 14-bit fields after one signature byte, and "VP8X"
  // keeps 24-bit sides minus one.
  if (b.size() < 20) return std::nullopt;
  Bytes chunk = b.substr(12, 4);
  Bytes p = b.substr(20);
  if (chunk == "VP8 " && p.size() >= 10 && p.substr(3, 3) == "\x9d\x01\x2a")
    return PictureSize{le16(p, 6) & 0x3fff, le16(p, 8) & 0x3fff};
  if (chunk == "VP8L" && p.size() >= 5 && uint8_t(p[0]) == 0x2f) {
    uint32_t bits = le32(p, 1);
    // All ones in the low 14 bits give width 16384.
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X" && p.size() >= 10) return PictureSize{le24(p, 4) + 1, le24(p, 7) + 1};
  return std::nullopt;
}

// An unreadable size counts as out of bounds.
bool within_bounds(const std::string& type, Bytes bytes) {
  auto size = raster_size(type, bytes);
  return size && size->width <= kMaxRasterSide && size->height <= kMaxRasterSide;
}

}  // namespace

// Any other type, SVG included, gives none.
std::optional<PictureSize> raster_size(std::string_view type, std::string_view b) {
  if (type == "image/png") return png_size(b);
  if (type == "image/jpeg") return jpeg_size(b);
  if (type == "image/gif") return gif_size(b);
  if (type == "image/x-icon") return ico_size(b);
  if (type == "image/webp") return webp_size(b);
  return std::nullopt;
}

Task<std::optional<Picture>> bounded_picture(std::filesystem::path drawer, std::string bytes) {
  auto type = sniff_image_type(bytes);
  if (!type) co_return std::nullopt;
  if (*type == "image/svg+xml") {
    auto png = co_await draw_svg(std::move(drawer), std::move(bytes));
    // The drawer's answer is held to the raster rule too.
    if (!png || sniff_image_type(*png) != "image/png" || !within_bounds("image/png", *png)) co_return std::nullopt;
    co_return Picture{"image/png", std::move(*png)};
  }
  if (!within_bounds(*type, bytes)) co_return std::nullopt;
  co_return Picture{std::move(*type), std::move(bytes)};
}

Task<std::optional<std::string>> logo_data_url(std::filesystem::path drawer, std::string bytes) {
  auto picture = co_await bounded_picture(std::move(drawer), std::move(bytes));
  if (!picture) co_return std::nullopt;
  co_return data_url(picture->type, picture->bytes);
}

Task<StoredLogo> stored_logo(std::filesystem::path drawer, std::string url) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kBase64 = ";base64,";
  auto mark = url.find(kBase64);
  if (url.compare(0, kScheme.size(), kScheme) != 0 || mark == std::string::npos) co_return StoredLogo{};
  auto bytes = base64_decode_strict(std::string_view(url).substr(mark + kBase64.size()));
  if (!bytes) co_return StoredLogo{};
  // A copy is kept because bounded_picture takes the bytes by value, and the comparison below
  // needs the originals.
  std::string before = *bytes;
  auto picture = co_await bounded_picture(std::move(drawer), std::move(*bytes));
  if (!picture) co_return StoredLogo{};
  // The stored URL is kept only when the bytes came through unchanged and its media type, between
  // "data:" and ";base64,", equals the sniffed one. Otherwise a new URL is marked redrawn; a
  // cached image/svg+xml URL comes back as an image/png one.
  if (picture->bytes == before && url.compare(kScheme.size(), mark - kScheme.size(), picture->type) == 0)
    co_return StoredLogo{std::move(url), false};
  co_return StoredLogo{data_url(picture->type, picture->bytes), true};
}

}  // namespace qv::logos
