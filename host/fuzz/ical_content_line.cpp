// Fuzz target: iCalendar content lines (unfolding, the head/value split,
// parameters, TEXT escapes), and behind them the block scan, the time and
// zone readers and the invitation summary over the same bytes.
// fuzz-layers: invite mime base
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/util/text.hpp"
#include "invite/content_line.hpp"
#include "invite/invite.hpp"

namespace {
std::optional<qv::invite::UtcOffset> fixed_zone(const qv::invite::LocalDateTime&) { return 3600; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& line : qv::invite::unfold_ical_lines(in)) {
    if (line.find('\n') != std::string::npos || !qv::text::valid_utf8(line)) std::abort();
    auto p = qv::invite::parse_content_line(line);
    if (!p) continue;
    if (p->name.empty() || p->value.size() >= line.size()) std::abort();
    for (char c : p->name)
      if (c >= 'a' && c <= 'z') std::abort();
    for (const auto& [key, value] : p->params)
      if (!value.empty() && (value.front() == '"' || value.back() == '"')) std::abort();
    if (qv::invite::unescape_ical_text(p->value).size() > p->value.size()) std::abort();
  }
  auto invite = qv::invite::read_calendar_invite(in, &fixed_zone);
  if (invite && invite->all_day && !invite->start) std::abort();
  return 0;
}
