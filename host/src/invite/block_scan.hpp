// The component structure of an iCalendar file (RFC 5545 section 3.4,
// 3.6): the first VEVENT's own properties, the calendar's METHOD and the
// VTIMEZONE rules, sorted out of the flat run of properties by a small
// BEGIN/END state machine. Lenient: it never fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "invite/content_line.hpp"
#include "invite/ical_time.hpp"

namespace qv::invite {

struct IcalBlocks {
  // The first event's properties at its own level, in file order; none
  // when no BEGIN:VEVENT was met.
  std::optional<std::vector<IcalProperty>> event;
  // The first non-blank METHOD outside the event and the zones, upper case.
  std::optional<std::string> method;
  std::vector<IcalTimezone> timezones;
};

IcalBlocks scan_ical_blocks(const std::vector<IcalProperty>& properties);

}  // namespace qv::invite
