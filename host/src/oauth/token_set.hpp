// The stored tokens of one OAuth credential and the token endpoint's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/json/json.hpp"

namespace qv::oauth {

struct TokenSet {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_at = 0;  // Unix seconds, 60 s before the real expiry
  std::optional<std::string> scope;
  bool operator==(const TokenSet&) const = default;
};

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  uint64_t expires_in = 0;
  std::optional<std::string> scope;
};

struct TokenError {
  std::string error;
  std::optional<std::string> error_description;
};

// Compact JSON: access_token, refresh_token, expires_at, then scope when present.
Result<std::string> serialize_token_set(const TokenSet& t);
// Reads the stored form; the reader's text on failure ("missing field `expires_at`").
Expected<TokenSet, std::string> parse_token_set(std::string_view text);
Expected<TokenResponse, std::string> parse_token_response(std::string_view text);
Expected<TokenError, std::string> parse_token_error(std::string_view text);

// Seconds since 1970-01-01 UTC, the fraction dropped.
uint64_t now_secs();

}  // namespace qv::oauth
