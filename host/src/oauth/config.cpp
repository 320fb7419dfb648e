/*
 * Builds OAuth provider settings from client ids and endpoint bases. path_segment percent-encodes
 * outside text so it can stand as exactly one URL path segment.
 */
#include "oauth/config.hpp"

namespace qv::oauth {

std::string path_segment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  // A segment of only "." or ".." would walk the path: its dots are escaped.
  const bool dot_segment = s == "." || s == "..";
  std::string out;
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '~' || (c == '.' && !dot_segment);
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Upper-case hex of each byte: "/" becomes "%2F", and a space becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

OAuthConfig microsoft_oauth_config(const std::string& client_id, const std::string& tenant,
                                   const Endpoints& endpoints) {
  // The tenant is outside text: escaped so it can only ever name one segment.
  std::string base = endpoints.microsoft_identity + "/" + path_segment(tenant) + "/oauth2/v2.0";
  OAuthConfig c;
  c.auth_url = base + "/authorize";
  c.token_url = base + "/token";
  c.client_id = client_id;
  c.scopes = "offline_access openid profile email User.Read Mail.ReadWrite Mail.Send";
  c.extra_params = {{"prompt", "select_account"}};
  return c;
}

OAuthConfig google_oauth_config(const std::string& client_id, const std::optional<std::string>& client_secret,
                                const Endpoints& endpoints) {
  OAuthConfig c;
  c.auth_url = endpoints.google_auth;
  c.token_url = endpoints.google_token;
  c.client_id = client_id;
  // An empty secret is treated as none, so no secret is sent.
  if (client_secret && !client_secret->empty()) c.client_secret = client_secret;
  c.scopes = std::string(kGmailScope) + " openid email profile";
  c.extra_params = {{"access_type", "offline"}, {"prompt", "consent"}};
  return c;
}

OAuthConfig set_login_hint(OAuthConfig config, const std::string& hint) {
  config.login_hint = hint;
  return config;
}

}  // namespace qv::oauth
