// Fuzz target: the strict base64 reader of Graph attachment records
// (contentBytes), checked against the util strict decoder: both accept the
// same texts and give the same bytes, and every refusal has a description.
// fuzz-layers: providers base
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/util/base64.hpp"
#include "providers/graph/content_bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto described = qv::providers::decode_base64_described(in);
  auto plain = qv::base64_decode_strict(in);
  if (described.has_value() != plain.has_value()) std::abort();
  if (described && *described != *plain) std::abort();
  if (!described && described.error().empty()) std::abort();
  if (described && qv::base64_encode(*described) != in) std::abort();
  return 0;
}
