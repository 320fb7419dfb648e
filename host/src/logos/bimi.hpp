// The BIMI logo of a sender domain: the "default._bimi" TXT record of the
// domain (then of its registrable domain), its `l` tag's SVG fetched over
// https, as a data: URL.
#pragma once

#include <optional>
#include <string>

#include "logos/logos.hpp"

namespace qv::logos {

// Never fails and writes no diagnostic; none when no logo is found.
Task<std::optional<std::string>> bimi_logo(Logos& logos, std::string domain);

// The SVG at a logo address: at most 32,768 bytes, "<svg" within the first
// 2,048 of them. None otherwise.
Task<std::optional<std::string>> fetch_bimi_svg(Logos& logos, std::string url);

inline constexpr size_t kMaxBimiBytes = 32768;

}  // namespace qv::logos
