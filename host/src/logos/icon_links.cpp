/*
 * Collects a web page's icon URLs without an HTML parser. icon_links scans a lower-cased copy of
 * the page for each "<link" up to its ">". It reads rel, sizes and type from the lower-cased tag
 * and href from the original text with html_attr, then resolves href against the base URL. Each
 * kept link is scored from its widest declared size, an SVG type or path, and an apple-touch-icon
 * rel. sort_icon_candidates then ranks the links highest first.
 */
#include "logos/icon_links.hpp"

#include <algorithm>

#include "base/util/text.hpp"
#include "logos/url_ref.hpp"

namespace qv::logos {

namespace {

// HTML's attribute separators: space, tab, LF, FF, CR (not VT).
bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Searches the lower-cased copy but cuts the value from `tag`; the offsets agree because ASCII
// lower-casing keeps byte counts. A `name` with any upper-case letter is never found.
std::optional<std::string> html_attr(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string lower = text::to_lower_ascii(tag);
  size_t from = 0;
  while (true) {
    size_t at = lower.find(name, from);
    if (at == std::string::npos) return std::nullopt;
    // Moving on by one byte past a rejected hit lets a later, overlapping one still be found.
    from = at + 1;
    // A hit counts only at the tag's start or after an HTML space, so "data-rel" does not pass for
    // "rel".
    if (at != 0 && !html_space(lower[at - 1])) continue;
    size_t i = at + name.size();
    while (i < lower.size() && html_space(lower[i])) ++i;
    // A name with no "=" after it, such as a bare attribute, is passed over and the search goes
    // on.
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && html_space(lower[i])) ++i;
    if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) {
      size_t close = lower.find(lower[i], i + 1);
      // An opened quote that never closes gives none rather than the rest of the tag.
      if (close == std::string::npos) return std::nullopt;
      return std::string(tag.substr(i + 1, close - i - 1));
    }
    // An unquoted value runs to the next space or ">"; at the tag's end it may be empty, so a
    // trailing `href=` gives "".
    size_t end = i;
    while (end < lower.size() && !html_space(lower[end]) && lower[end] != '>') ++end;
    return std::string(tag.substr(i, end - i));
  }
}

// Only the part before the first "x" is read, so "48x32" gives 48. A leading "+" is dropped, and
// an empty part, a non-digit as in "any", or a value past UINT32_MAX gives none.
std::optional<uint32_t> parse_icon_size(std::string_view token) {
  std::string_view width = token.substr(0, token.find('x'));
  if (!width.empty() && width[0] == '+') width.remove_prefix(1);
  if (width.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : width) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps n below UINT32_MAX * 10 + 10, far inside uint64_t.
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

void sort_icon_candidates(std::vector<IconCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const IconCandidate& a, const IconCandidate& b) { return a.score > b.score; });
}

std::vector<std::string> icon_links(std::string_view page, std::string_view base) {
  // Offsets of the lower-cased copy are those of the page: ASCII lower-casing
  // changes no byte count.
  const std::string lower = text::to_lower_ascii(page);
  std::vector<IconCandidate> found;
  size_t from = 0;
  while (true) {
    size_t open = lower.find("<link", from);
    if (open == std::string::npos) break;
    // A tag with no closing ">" runs to the page's end. `from` moves to the close, so the next
    // search starts after this tag.
    size_t close = lower.find('>', open);
    size_t end = close == std::string::npos ? lower.size() : close;
    from = end;
    std::string_view tag_lower = std::string_view(lower).substr(open, end - open);
    // The original-case slice is kept for href alone, so the URL keeps its case.
    std::string_view tag = page.substr(open, end - open);

    auto rel = html_attr(tag_lower, "rel");
    if (!rel) continue;
    auto tokens = text::split_unicode_ws(*rel);
    bool icon = false, mask = false, touch = false;
    for (auto t : tokens) {
      // Any token ending in "icon" counts, so "shortcut icon" and "apple-touch-icon" both do. A
      // "mask-icon" token drops the whole link.
      icon = icon || ends_with(t, "icon");
      mask = mask || t == "mask-icon";
      // A prefix match, so "apple-touch-icon-precomposed" also marks a touch icon.
      touch = touch || t.substr(0, 16) == "apple-touch-icon";
    }
    if (!icon || mask) continue;

    auto href = html_attr(tag, "href");
    if (!href) continue;
    auto url = resolve_url(base, text::trim_unicode_ws(*href));
    if (!url) continue;

    // Without a usable sizes value, a link ranks as 16 pixels wide.
    uint32_t size = 16;
    if (auto sizes = html_attr(tag_lower, "sizes")) {
      std::optional<uint32_t> best;
      for (auto t : text::split_unicode_ws(*sizes))
        if (auto w = parse_icon_size(t)) best = std::max(best.value_or(0), *w);
      if (best) size = *best;
    }
    auto type = html_attr(tag_lower, "type");
    bool svg = type && type->find("svg") != std::string::npos;
    if (!svg) {
      auto parts = parse_absolute_url(*url);
      svg = parts && ends_with(text::to_lower_ascii(parts->path), ".svg");
    }
    // Saturating: a huge declared size must not wrap below the small ones.
    auto plus = [](uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; };
    // Example: an SVG scores 5000, above any raster icon narrower than 5000. A 180-pixel touch
    // icon scores 10180 and outranks both, because a touch icon's score ignores SVG.
    uint32_t score = svg ? 5000 : size;
    if (touch) score = plus(size, 10000);
    found.push_back({score, std::move(*url)});
  }
  sort_icon_candidates(found);
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& c : found) out.push_back(std::move(c.url));
  return out;
}

}  // namespace qv::logos
