#include "oauth/pkce.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "base/util/base64.hpp"

namespace qv::oauth {
namespace {
void random_bytes(unsigned char* out, int n) {
  // RAND_bytes fails only when the generator cannot be seeded; continuing
  // with predictable values would be worse than stopping.
  if (RAND_bytes(out, n) != 1) std::abort();
}
}  // namespace

std::string random_token() {
  unsigned char buf[32];
  random_bytes(buf, sizeof buf);
  return base64url_encode(std::string_view(reinterpret_cast<char*>(buf), sizeof buf));
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
}

}  // namespace qv::oauth
