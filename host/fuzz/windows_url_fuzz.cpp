// Fuzz target for the navigation policy's URL reading.
// fuzz-layers: windows base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "windows/windows_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view url(reinterpret_cast<const char*>(data), size);
  auto parts = qv::windows::split_url(url);
  auto d = qv::windows::decide_navigation(url);
  // A followed http(s) URL is only ever one of the two local hosts.
  if (d.allow && (parts.scheme == "http" || parts.scheme == "https") && parts.host != "localhost" &&
      parts.host != "127.0.0.1")
    std::abort();
  // A refused URL never both opens and becomes an event; an allowed one does neither.
  if (d.allow && d.external != qv::windows::ExternalAction::None) std::abort();
  return 0;
}
