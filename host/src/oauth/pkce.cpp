#include "oauth/pkce.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "util/base64.hpp"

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

std::string new_uuid_v4() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace qv::oauth
