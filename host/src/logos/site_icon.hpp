// A web site's icon: its home page's icon links, best first, then its
// "/favicon.ico"; the first usable image as a data: URL.
#pragma once

#include <optional>
#include <string>

#include "logos/logos.hpp"

namespace qv::logos {

// Never fails: any network, status or format problem means no icon.
Task<std::optional<std::string>> site_icon(Logos& logos, std::string site);

// The image at an https URL as a data: URL (type told by its bytes), or none.
Task<std::optional<std::string>> fetch_icon(Logos& logos, std::string url);

// Icon candidates fetched at most per page (the favicon comes on top).
inline constexpr size_t kMaxIconCandidates = 8;
// Page bodies are read until this many bytes or more have arrived.
inline constexpr size_t kPageReadLimit = 524288;
inline constexpr size_t kMaxIconBytes = 262144;

}  // namespace qv::logos
