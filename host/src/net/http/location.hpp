// URL pieces that a caller following redirects itself needs: the target of
// a Location field, and the origin (RFC 6454: scheme, host, port) of a URL.
#pragma once

#include <optional>
#include <string>

namespace qv::net::http {

// The absolute URL that `reference` (a Location value, absolute or
// relative) names when read against `base` (RFC 3986, section 5); none when
// either does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& reference);

// "scheme://host:port" in lower case with the scheme's default port filled
// in; none when the URL does not parse.
std::optional<std::string> url_origin(const std::string& url);

// The scheme of a URL in lower case, or "".
std::string url_scheme(const std::string& url);

}  // namespace qv::net::http
