// Fuzz target: the SMTP reply parser and the EHLO extension reader.
// fuzz-layers: net base
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/smtp/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  qv::net::smtp::ReplyLimits limits;
  limits.max_line = 512;
  limits.max_lines = 64;
  // Read replies back to back, as the client does with pipelined input.
  while (!in.empty()) {
    auto out = qv::net::smtp::parse_reply(in, limits);
    if (out.status != qv::net::smtp::ParseStatus::Complete) break;
    if (out.consumed == 0 || out.consumed > in.size()) std::abort();
    if (out.reply.code < 200 || out.reply.code > 559 || out.reply.lines.empty()) std::abort();
    if (out.reply.lines.size() > limits.max_lines) std::abort();
    (void)qv::net::smtp::parse_ehlo_extensions(out.reply);
    (void)out.reply.text();
    in.remove_prefix(out.consumed);
  }
  return 0;
}
