// libFuzzer target: the modified UTF-7 mailbox-name codec over arbitrary
// bytes. Decoding never fails or crashes; encoding gives printable ASCII
// only; and valid UTF-8 text comes back unchanged from its encoded form, so
// a folder created under a name is listed under the same name.
// fuzz-layers: net base
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/text.hpp"
#include "net/imap/mailbox_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)qv::net::imap::decode_mailbox_name(in);
  const std::string encoded = qv::net::imap::encode_mailbox_name(in);
  for (char c : encoded)
    if (c < 0x20 || c > 0x7E) __builtin_trap();
  if (qv::text::valid_utf8(in) && qv::net::imap::decode_mailbox_name(encoded) != in) __builtin_trap();
  return 0;
}
