// Fuzz target: the icon-link scanner of web pages (tag scan, attribute
// reader, size tokens, href resolution against the page URL).
// fuzz-layers: logos mail net platform base
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logos/icon_links.hpp"
#include "logos/url_ref.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line, when there is one, is the page's URL; the rest the page.
  std::string_view base = "https://example.test/dir/page.html";
  std::string_view page = in;
  if (auto nl = in.find('\n'); nl != std::string_view::npos && nl < 256) {
    base = in.substr(0, nl);
    page = in.substr(nl + 1);
  }
  auto links = qv::logos::icon_links(page, base);
  for (auto& url : links) {
    // Every candidate is an absolute URL that parses again to itself.
    auto parts = qv::logos::parse_absolute_url(url);
    if (!parts) std::abort();
    if (qv::logos::compose_url(*parts) != url) std::abort();
  }
  (void)qv::logos::html_attr(page, "href");
  (void)qv::logos::parse_icon_size(page.substr(0, 32));
  return 0;
}
