/*
 * Makes a sign-in's random values and PKCE challenge. random_token encodes 32 random bytes, and
 * code_challenge encodes the SHA-256 digest of the verifier, both as unpadded base64url.
 */
#include "oauth/pkce.hpp"

#include <openssl/sha.h>

#include "base/util/base64.hpp"
#include "base/util/random.hpp"

namespace qv::oauth {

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
