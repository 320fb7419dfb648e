// PKCE (RFC 7636, method S256) and the random values of a sign-in.
#pragma once

#include <string>
#include <string_view>

#include "base/util/uuid.hpp"

namespace qv::oauth {

// 32 random bytes as unpadded URL-safe Base64: 43 characters.
std::string random_token();
// Unpadded URL-safe Base64 of SHA-256(verifier).
std::string code_challenge(std::string_view verifier);

// Account ids are UUIDs; the sign-in code names them through this namespace too.
using ::qv::is_uuid_text;
using ::qv::new_uuid_v4;

}  // namespace qv::oauth
