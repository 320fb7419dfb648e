// The summary of a calendar invitation: title, start and end as UTC texts,
// all-day, place, the organiser's METHOD and whether it was cancelled; read
// from the first VEVENT of an iCalendar attachment. Never changes anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "invite/ical_time.hpp"

namespace qv::invite {

struct CalendarInvite {
  std::optional<std::string> title;
  std::optional<std::string> start;  // "YYYY-MM-DDTHH:MM:SSZ"
  std::optional<std::string> end;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> method;
  bool cancelled = false;
};
// Its members as the interface receives them (base/json/describe.hpp).
constexpr std::string_view record_name(const CalendarInvite&) { return "CalendarInvite"; }
template <class W>
void describe(const CalendarInvite& i, W& w) {
  w.member("title", i.title);
  w.member("start", i.start);
  w.member("end", i.end);
  w.member("allDay", i.all_day);
  w.member("location", i.location);
  w.member("method", i.method);
  w.member("cancelled", i.cancelled);
}

// None when the bytes hold no VEVENT. Floating times are placed with
// `floating` (the system zone when not given); `charset` is the one the
// attachment names (unfold_ical_lines).
std::optional<CalendarInvite> read_calendar_invite(std::string_view bytes, ZoneOffsetFn floating = nullptr,
                                                   const std::optional<std::string>& charset = std::nullopt);

}  // namespace qv::invite
