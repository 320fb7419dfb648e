// Named zones through the system's time-zone database: the compiled zone
// files under /usr/share/zoneinfo (RFC 8536, the tzdata package), read by a
// small parser of our own. glibc offers named zones only through the
// process-wide TZ variable, which cannot be changed per call while other
// threads read local times.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "invite/ical_time.hpp"

namespace qv::invite {

// A zone name the database may hold: letters, digits and "._+-" in
// "/"-separated parts, none empty, "." or "..", never absolute.
bool zone_name_is_plain(std::string_view name);

// The offset the named zone gives the local date-time: the only one, the
// one in force before the change in an hour the clocks repeat, the one
// after it in an hour they skip. None when the database has no such zone or
// its file does not read. Only zones of the database's own count: a file
// inside `root` once links are followed, never "localtime" or "posixrules".
std::optional<UtcOffset> zoneinfo_offset(std::string_view tzid, const LocalDateTime& local,
                                         const std::filesystem::path& root = "/usr/share/zoneinfo");

// The same from the bytes of one zone file.
std::optional<UtcOffset> tzif_offset(std::string_view bytes, const LocalDateTime& local);

}  // namespace qv::invite
