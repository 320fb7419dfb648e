// Floating times (RFC 5545 section 3.3.5, "FORM #1") are placed in the
// system's current time zone, with glibc's rules (TZ, /etc/localtime).
#pragma once

#include <optional>

#include "invite/ical_time.hpp"

namespace qv::invite {

// The offset the system zone gives the local date-time: the only one, in
// an hour the clocks repeat the earlier instant's (the offset in force
// before the change), in an hour the clocks skip the offset after the
// change; none only when the system cannot say.
std::optional<UtcOffset> system_zone_offset(const LocalDateTime& local);

}  // namespace qv::invite
