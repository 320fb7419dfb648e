/*
 * Sorts a flat run of iCalendar properties into blocks in one pass. BEGIN and END values, trimmed
 * and upper-cased, switch between the first event, the time zones and their STANDARD or DAYLIGHT
 * transitions. Every other property goes to whichever block is open, or, when it is a METHOD, to
 * the calendar.
 */
#include "invite/block_scan.hpp"

#include "base/util/text.hpp"

namespace qv::invite {

IcalBlocks scan_ical_blocks(const std::vector<IcalProperty>& properties) {
  IcalBlocks out;
  bool event_done = false;
  int32_t depth = 0;  // components open inside the event
  bool in_timezone = false;
  std::optional<IcalTransition> transition;

  for (const IcalProperty& p : properties) {
    const std::string v = ascii_upper(text::trim_unicode_ws(p.value));
    // Once END:VEVENT has been met, event_done keeps any later VEVENT from being gathered or
    // restarted.
    const bool gathering = out.event && !event_done;
    const bool zone_part = v == "STANDARD" || v == "DAYLIGHT";
    if (p.name == "BEGIN") {
      if (v == "VEVENT" && !event_done) {
        // A BEGIN:VEVENT inside an open event starts it afresh.
        out.event.emplace();
        continue;
      }
      if (zone_part && in_timezone) {
        transition.emplace();
        continue;
      }
      if (v == "VTIMEZONE") {
        out.timezones.push_back({});
        in_timezone = true;
        continue;
      }
      if (gathering) {
        // A nested component such as VALARM raises depth, so its properties stay out of the
        // event's list until its END brings depth back to zero.
        if (depth < INT32_MAX) ++depth;
        continue;
      }
    } else if (p.name == "END") {
      if (v == "VEVENT" && gathering) {
        event_done = true;
        continue;
      }
      if (zone_part && in_timezone) {
        // A transition is stored only when its END arrives, into the zone most recently begun.
        if (transition && !out.timezones.empty()) out.timezones.back().transitions.push_back(*transition);
        transition.reset();
        continue;
      }
      if (v == "VTIMEZONE") {
        in_timezone = false;
        continue;
      }
      if (gathering && depth > 0) {
        --depth;
        continue;
      }
    }
    if (transition) {
      read_transition_property(*transition, p);
    } else if (in_timezone) {
      if (p.name == "TZID" && !out.timezones.empty())
        out.timezones.back().tzid = std::string(text::trim_unicode_ws(p.value));
    } else if (gathering && depth == 0) {
      out.event->push_back(p);
    } else if (p.name == "METHOD" && !out.method) {
      out.method = non_empty_trimmed(ascii_upper(p.value));
    }
  }
  return out;
}

}  // namespace qv::invite
