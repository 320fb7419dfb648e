// The icon links of a web page: a scan of its <link> tags (no HTML parser:
// pages are often broken, and only rel, href, sizes and type matter), each
// link scored and the list ranked best first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::logos {

struct IconCandidate {
  uint32_t score = 0;
  std::string url;
};

// The absolute URLs of the page's icon links, best first. `page` is the
// page text (UTF-8), `base` the URL the page was finally fetched from.
std::vector<std::string> icon_links(std::string_view page, std::string_view base);

// The value of attribute `name` (given in lower case) in one tag's text,
// cut from `tag` as passed (so it keeps that text's case); an empty value is
// a value. None when absent or when its quote is never closed.
std::optional<std::string> html_attr(std::string_view tag, std::string_view name);

// The width of one "sizes" token: "48x48" gives 48, "64" gives 64, "any" none.
std::optional<uint32_t> parse_icon_size(std::string_view token);

// Stable: highest score first, page order among equals.
void sort_icon_candidates(std::vector<IconCandidate>& candidates);

}  // namespace qv::logos
