// Fuzz target for the navigation policy's URL reading and the reading of a
// drag's data.
// fuzz-layers: windows base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "windows/dropped_data.hpp"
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
  // Nothing dropped is ever handed on, and a main frame loads only its page.
  const std::string_view own = "quorvane://localhost/index.html";
  for (auto target : {qv::windows::Target::MainFrame, qv::windows::Target::Unknown}) {
    auto dropped = qv::windows::decide_navigation(url, {target, qv::windows::Cause::Drop}, own);
    if (dropped.external != qv::windows::ExternalAction::None) std::abort();
  }
  if (qv::windows::decide_navigation(url, {qv::windows::Target::MainFrame, qv::windows::Cause::LinkClick}, own).allow &&
      !qv::windows::same_page(url, own))
    std::abort();
  // A drag's data as any of the types the engine asks for.
  for (std::string_view target : {"text/uri-list", "_NETSCAPE_URL", "text/x-moz-url", "text/plain"}) {
    (void)qv::windows::names_local_file(target, url);
    if (qv::windows::offered_urls(target, url).size() > 16) std::abort();
  }
  return 0;
}
