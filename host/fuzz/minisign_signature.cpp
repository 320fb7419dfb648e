// Fuzz target: the minisign signature and public-key readers, and the
// verification of whatever they accept (a release manifest carries the
// signature, so it is outside input).
// fuzz-layers: updater base
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto sig = qv::updater::parse_signature(in);
  if (sig) {
    // A signature that parses names a key id and must never verify against a
    // key with another id.
    qv::updater::MinisignPublicKey other;
    other.key_id = sig->key_id;
    other.key_id[0] ^= 0xff;
    auto r = qv::updater::verify(other, *sig, in);
    if (r || r.error().kind != qv::updater::MinisignError::Kind::KeyMismatch) std::abort();
    qv::updater::MinisignPublicKey same;
    same.key_id = sig->key_id;
    (void)qv::updater::verify(same, *sig, in);
  } else if (sig.error().text().empty()) {
    std::abort();
  }
  (void)qv::updater::parse_public_key(in);
  return 0;
}
