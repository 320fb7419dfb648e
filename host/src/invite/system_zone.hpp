// Floating times (RFC 5545 section 3.3.5, "FORM #1") are placed in the
// system's current time zone, with glibc's rules (TZ, /etc/localtime).
#pragma once

#include <optional>

#include "invite/ical_time.hpp"

namespace qv::invite {

// The offset the system zone gives the local date-time: the only one, or
// in an hour the clocks repeat the earlier instant's (the offset in force
// before the change); none in an hour the clocks skip.
std::optional<UtcOffset> system_zone_offset(const LocalDateTime& local);

}  // namespace qv::invite
