// Fuzz target: compiled zone files (RFC 8536) as the invitation times read
// them, with their POSIX TZ footer, at times around a year's changes and
// far from the file's own.
// fuzz-layers: invite base
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "invite/zoneinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  using qv::invite::LocalDateTime;
  for (const LocalDateTime& t : {LocalDateTime{{2026, 3, 8}, 2 * 3600 + 1800}, LocalDateTime{{2026, 11, 1}, 5400},
                                 LocalDateTime{{1900, 1, 1}, 0}, LocalDateTime{{9999, 12, 31}, 86399}}) {
    auto offset = qv::invite::tzif_offset(in, t);
    // Offsets read from a file stay within a day.
    if (offset && (*offset <= -86400 || *offset >= 86400)) std::abort();
  }
  return 0;
}
