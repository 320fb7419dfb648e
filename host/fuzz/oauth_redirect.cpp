// Fuzz target: the loopback listener's reading of one request and the
// decision it leads to. Any bytes a local process sends must be handled.
// fuzz-layers: oauth base
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/util/text.hpp"
#include "oauth/redirect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto params = qv::oauth::redirect_parameters(bytes)) {
    auto d = qv::oauth::decide_redirect(*params, "expected-state");
    (void)d.success_page();
  }
  (void)qv::oauth::form_urldecode(bytes);
  (void)qv::text::split_unicode_ws(bytes);
  (void)qv::oauth::remove_white_space(bytes);
  return 0;
}
