// What a logo's picture must be before it reaches the page: a form whose
// drawing cost has a bound. Pictures come from strangers (a sender's BIMI
// record, its web site's icon links), and the page draws them in the main
// window on every start while they are cached.
//
// - SVG is never handed on: the logo drawer (drawing.hpp) draws it into a
//   128-pixel PNG under element, reference and time limits, and the PNG is
//   the logo. One it refuses, or that passes the time limit, is no logo.
// - A raster picture is handed on as it came when the size its header
//   declares is at most kMaxRasterSide on each side: the page's decoder
//   sets aside memory for the declared size whatever the data holds. One
//   whose size cannot be read is no logo.
//
// The same rule reads the disk cache: a stored logo is checked again, and
// an SVG stored by an earlier version is drawn then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/runtime.hpp"

namespace qv::logos {

inline constexpr uint32_t kMaxRasterSide = 1024;

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size a raster picture of `type` (a type of sniff_image_type) declares:
// for an icon file or an animation the largest of its pictures. None when
// the header cannot be read or the type is not a raster type.
std::optional<PictureSize> raster_size(std::string_view type, std::string_view bytes);

struct Picture {
  std::string type;
  std::string bytes;
};

// The picture as it may reach the page, from the bytes a server sent.
Task<std::optional<Picture>> bounded_picture(std::filesystem::path drawer, std::string bytes);

// The data: URL of a fetched picture, or none.
Task<std::optional<std::string>> logo_data_url(std::filesystem::path drawer, std::string bytes);

// A data: URL read from the disk cache under the same rule: the URL as it
// was, a new one (an SVG drawn now; `redrawn` is set), or none.
struct StoredLogo {
  std::optional<std::string> url;
  bool redrawn = false;
};
Task<StoredLogo> stored_logo(std::filesystem::path drawer, std::string url);

}  // namespace qv::logos
