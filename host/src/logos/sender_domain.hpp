// The sender domain as the logo caches key it, and which domains count as
// personal mail services (their logo is the service's, so only BIMI, which
// the service publishes for itself, is asked, and nothing goes to disk).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::logos {

// Trims Unicode white space, drops every trailing ".", lower-cases ASCII.
std::string normalise_domain(std::string_view domain);

// 1 to 253 bytes, at least one ".", only ASCII letters, digits, "-" and
// ".", no "..", not starting with "." or "-".
bool valid_domain(std::string_view normalised);

// The domain's registrable domain, or the domain itself when it has none.
std::string site_of(std::string_view domain);

// Whether the domain's registrable domain is one of the personal mail
// services, or begins with the name of one of the largest of them (which
// also run under other country domains).
bool is_webmail_domain(std::string_view domain);

// The names whose BIMI record is asked, in order: the domain, then its
// registrable domain when that differs.
std::vector<std::string> bimi_names(std::string_view domain);

}  // namespace qv::logos
