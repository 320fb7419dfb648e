// libFuzzer target: the IMAP response framer and parser over arbitrary bytes.
// Every response the framer delimits is parsed; nothing may crash, hang or
// read out of bounds.
// fuzz-layers: net base
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/imap/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qv::imap::ResponseFramer framer(qv::imap::FramerLimits{1 << 20, 1 << 21});
  // Feed in two steps to exercise the framer's resumption.
  size_t half = size / 2;
  (void)framer.next(rest.substr(0, half));
  while (!rest.empty()) {
    auto len = framer.next(rest);
    if (!len || *len == 0) break;
    auto r = qv::imap::parse_response(rest.substr(0, *len));
    if (r) {
      if (auto* u = std::get_if<qv::imap::Untagged>(&*r)) {
        if (auto* f = std::get_if<qv::imap::FetchData>(&u->data)) {
          if (f->body_structure) (void)f->body_structure->param("charset");
          (void)f->section("1");
        }
      }
    }
    framer.reset();
    rest.remove_prefix(*len);
  }
  (void)qv::imap::parse_seq_set(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
