// The verified logo domain: a message's From domain, when the topmost
// Authentication-Results value, the receiving system's, reports a DMARC pass
// for that domain (or for a parent of it inside the same organisation).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mail {

// The organisational part of a host name: the last two labels, or the last
// three when the host ends in a two-letter label behind a common
// second-level label ("co", "com", "org", "net", "ac", "gov", "edu", "ne",
// "or"). None for fewer than two labels. No normalisation inside.
std::optional<std::string> registrable_domain(std::string_view host);

// Registrable domain of the authentication service that wrote a value: the
// first word before the first ";" outside quoted strings and comments,
// unless that text holds "=" (then the value names no service).
std::optional<std::string> authserv_domain(std::string_view value);
bool same_authserv_domain(std::string_view value, std::string_view domain);

// `values` are the Authentication-Results values in message order (topmost
// first); only the topmost is read, result by result (RFC 8601: a ";"
// inside a quoted string or a comment ends none, and a comment holds no
// property), and a DMARC fail in it ends the reading.
// `trust_first`: whether a first value that names no service may be trusted.
std::optional<std::string> dmarc_verified_domain(std::string_view from, const std::vector<std::string>& values,
                                                 bool trust_first);

}  // namespace qv::mail
