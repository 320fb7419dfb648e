// PKCE (RFC 7636, method S256) and the random values of a sign-in.
#pragma once

#include <string>
#include <string_view>

namespace qv::oauth {

// 32 random bytes as unpadded URL-safe Base64: 43 characters.
std::string random_token();
// Unpadded URL-safe Base64 of SHA-256(verifier).
std::string code_challenge(std::string_view verifier);

// A random version-4 UUID, hyphenated lower-case hexadecimal.
std::string new_uuid_v4();
// True for the 36-character hyphenated hexadecimal form (any version).
bool is_uuid_text(std::string_view s);

}  // namespace qv::oauth
