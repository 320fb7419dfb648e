// Resolving a page's href against the page's URL (RFC 3986 section 5, with
// the browser habits that web pages rely on: tabs and line breaks inside an
// href are dropped, "\" counts as "/" in http(s) URLs, spaces and non-ASCII
// bytes are percent-encoded).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::logos {

struct UrlParts {
  std::string scheme;  // lower-cased
  bool has_authority = false;
  std::string authority;  // host lower-cased for http(s)
  std::string path;
  std::optional<std::string> query;
};

// Splits an absolute URL; none when it has no scheme, or when an http(s)
// URL has no host.
std::optional<UrlParts> parse_absolute_url(std::string_view url);

std::string compose_url(const UrlParts& u);

// The absolute URL that `ref` names on the page at `base` (both as text; the
// fragment is dropped); none when either does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view ref);

}  // namespace qv::logos
