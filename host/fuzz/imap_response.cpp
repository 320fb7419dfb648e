// libFuzzer target: the IMAP response framer and parser over arbitrary bytes.
// Every response the framer delimits is parsed, and one that is refused is
// read in part as the session does; nothing may crash, hang or read out of
// bounds. A second pass reads the bytes as the session does,
// a few at a time, taking the first literal of each response out of the
// buffer and handing it to the parser apart.
// fuzz-layers: net base
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/imap/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  qv::net::imap::ResponseFramer framer(qv::net::imap::FramerLimits{1 << 20, 1 << 21});
  // Feed in two steps to exercise the framer's resumption.
  size_t half = size / 2;
  (void)framer.next(rest.substr(0, half));
  while (!rest.empty()) {
    auto len = framer.next(rest);
    if (!len || *len == 0) break;
    auto r = qv::net::imap::parse_response(rest.substr(0, *len));
    if (!r) {
      if (auto f = qv::net::imap::salvage_fetch(rest.substr(0, *len)); f && f->body_structure)
        (void)f->body_structure->param("charset");
    }
    if (r) {
      if (auto* u = std::get_if<qv::net::imap::Untagged>(&*r)) {
        if (auto* f = std::get_if<qv::net::imap::FetchData>(&u->data)) {
          if (f->body_structure) (void)f->body_structure->param("charset");
          (void)f->section("1");
        }
      }
    }
    framer.reset();
    rest.remove_prefix(*len);
  }
  {
    using namespace qv::net::imap;
    const char* bytes = reinterpret_cast<const char*>(data);
    ResponseFramer f(FramerLimits{1 << 20, 1 << 21});
    std::string held;
    ExternalLiteral ext;
    bool apart = false;
    size_t pos = 0;
    bool more = true;
    while (more) {
      size_t n = std::min<size_t>(7, size - pos);
      held.append(bytes + pos, n);
      pos += n;
      more = pos < size;
      while (true) {
        auto len = f.next(held);
        if (!len) {
          more = false;
          break;
        }
        if (*len == 0) {
          auto span = f.awaited_literal();
          if (!span || apart) break;
          std::string lit = held.substr(span->start);
          size_t need = span->size - lit.size();
          if (size - pos < need) {
            more = false;
            break;
          }
          lit.append(bytes + pos, need);
          pos += need;
          held.resize(span->start);
          ext = ExternalLiteral{span->start, std::move(lit)};
          apart = true;
          f.literal_taken();
          continue;
        }
        const std::string_view frame = std::string_view(held).substr(0, *len);
        // As the session does: what a refused FETCH holds is read in part.
        if (!parse_response(frame, apart ? &ext : nullptr)) (void)salvage_fetch(frame, apart ? &ext : nullptr);
        held.erase(0, *len);
        f.reset();
        apart = false;
      }
    }
  }
  (void)qv::net::imap::parse_seq_set(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
