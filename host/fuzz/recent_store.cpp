// libFuzzer target: the readers of the recent-addresses store, the RFC 3339
// date-time of a message summary (from servers) and the store's file, and
// the file written back from what was read must read as the same.
//
// fuzz-layers: recent base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "recent/collection_json.hpp"
#include "recent/message_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qv::recent::rfc3339_unix_seconds(text);
  auto c = qv::recent::parse_collection(text);
  if (c) {
    auto again = qv::recent::parse_collection(qv::recent::serialize_collection(*c));
    if (!again || *again != *c) std::abort();
  }
  return 0;
}
