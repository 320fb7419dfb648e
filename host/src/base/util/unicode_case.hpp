// Full Unicode case mapping, through GLib (which follows SpecialCasing).
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

// Lower-cases `s`; ill-formed UTF-8 becomes U+FFFD first.
std::string unicode_lower(std::string_view s);

}  // namespace qv::text
