/*
 * Converts token sets and token endpoint answers between JSON text and structs. Fields wraps one
 * parsed value: check_object rejects non-objects, required reports a missing key, and optional
 * treats an absent key as empty. Each parser checks for an object before reading members, and
 * stops at the first member that is missing or of the wrong type. serialize_token_set writes
 * compact JSON that parse_token_set reads back. now_secs gives wall-clock seconds for expiry
 * checks.
 */
#include "oauth/token_set.hpp"

#include <chrono>

namespace qv::oauth {
namespace {

// Reads the members of one struct-like object with serde's texts.
class Fields {
 public:
  Fields(const json::Value& v, const char* name) : v_(v), name_(name) {}

  Expected<void, std::string> check_object() const {
    if (!v_.is_object()) return unexpected(json::invalid_type(v_, std::string("struct ") + name_));
    return {};
  }
  template <class T>
  Expected<T, std::string> required(const char* key) const {
    auto it = v_.find(key);
    if (it == v_.end()) return unexpected(json::missing_field(key));
    return json::read<T>(*it);
  }
  template <class T>
  Expected<std::optional<T>, std::string> optional(const char* key) const {
    auto it = v_.find(key);
    // An absent key gives an empty optional without consulting json::read.
    if (it == v_.end()) return std::optional<T>{};
    return json::read<std::optional<T>>(*it);
  }

 private:
  const json::Value& v_;
  const char* name_;
};

}  // namespace

Result<std::string> serialize_token_set(const TokenSet& t) {
  json::Value v = json::Value::object();
  v["access_token"] = t.access_token;
  v["refresh_token"] = t.refresh_token;
  v["expires_at"] = t.expires_at;
  // scope is left out when absent, so parsing the text back gives an absent scope again.
  if (t.scope) v["scope"] = *t.scope;
  return json::to_compact(v);
}

Expected<TokenSet, std::string> parse_token_set(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  Fields f(v, "TokenSet");
  if (auto r = f.check_object(); !r) return unexpected(r.error());
  TokenSet t;
  QV_TRY(t.access_token, f.required<std::string>("access_token"));
  QV_TRY(t.refresh_token, f.required<std::string>("refresh_token"));
  QV_TRY(t.expires_at, f.required<uint64_t>("expires_at"));
  QV_TRY(t.scope, f.optional<std::string>("scope"));
  return t;
}

Expected<TokenResponse, std::string> parse_token_response(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  Fields f(v, "TokenResponse");
  if (auto r = f.check_object(); !r) return unexpected(r.error());
  TokenResponse t;
  QV_TRY(t.access_token, f.required<std::string>("access_token"));
  QV_TRY(t.refresh_token, f.optional<std::string>("refresh_token"));
  QV_TRY(t.expires_in, f.required<uint64_t>("expires_in"));
  QV_TRY(t.scope, f.optional<std::string>("scope"));
  return t;
}

Expected<TokenError, std::string> parse_token_error(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  Fields f(v, "TokenError");
  if (auto r = f.check_object(); !r) return unexpected(r.error());
  TokenError t;
  QV_TRY(t.error, f.required<std::string>("error"));
  QV_TRY(t.error_description, f.optional<std::string>("error_description"));
  return t;
}

uint64_t now_secs() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A clock set before the epoch gives 0 instead of wrapping in the unsigned conversion.
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

}  // namespace qv::oauth
