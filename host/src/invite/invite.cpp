/*
 * Reads the first VEVENT of iCalendar bytes into a CalendarInvite. Properties are read and scanned
 * into blocks, and each event field comes from the first property of its name. Times go through
 * read_ical_date_time with the file's VTIMEZONE blocks and a floating-time function, then are
 * written as UTC text.
 */
#include "invite/invite.hpp"

#include "base/util/text.hpp"
#include "invite/block_scan.hpp"
#include "invite/content_line.hpp"
#include "invite/system_zone.hpp"

namespace qv::invite {

namespace {

// The first property of that name; later ones are never looked at.
const IcalProperty* first(const std::vector<IcalProperty>& props, std::string_view name) {
  for (const auto& p : props)
    if (p.name == name) return &p;
  return nullptr;
}

std::optional<std::string> text_value(const IcalProperty* p) {
  if (!p) return std::nullopt;
  return non_empty_trimmed(unescape_ical_text(p->value));
}

}  // namespace

std::optional<CalendarInvite> read_calendar_invite(std::string_view bytes, ZoneOffsetFn floating,
                                                   const std::optional<std::string>& charset) {
  if (!floating) floating = &system_zone_offset;
  IcalBlocks blocks = scan_ical_blocks(read_ical_properties(bytes, charset));
  if (!blocks.event) return std::nullopt;
  const auto& props = *blocks.event;
  CalendarInvite out;
  out.method = blocks.method;
  // A METHOD of CANCEL marks the invite cancelled whatever STATUS says; otherwise only a trimmed
  // STATUS equal to CANCELLED in any ASCII case does.
  if (out.method == "CANCEL")
    out.cancelled = true;
  else if (const IcalProperty* status = first(props, "STATUS"))
    out.cancelled = text::iequals_ascii(text::trim_unicode_ws(status->value), "CANCELLED");
  // A DTSTART that cannot be read leaves start absent and all_day false; an all-day date is
  // written at 00:00:00Z.
  if (const IcalProperty* p = first(props, "DTSTART")) {
    if (auto t = read_ical_date_time(*p, blocks.timezones, floating)) {
      out.start = format_utc(t->utc);
      out.all_day = t->kind == IcalDateTime::Kind::AllDay;
    }
  }
  // DTEND is read on its own: all_day comes from DTSTART alone, and the end is not compared with
  // the start.
  if (const IcalProperty* p = first(props, "DTEND"))
    if (auto t = read_ical_date_time(*p, blocks.timezones, floating)) out.end = format_utc(t->utc);
  out.title = text_value(first(props, "SUMMARY"));
  out.location = text_value(first(props, "LOCATION"));
  return out;
}

}  // namespace qv::invite
