// One OAuth provider's sign-in settings, the two builders, and the endpoint
// settings (base URLs) that tests point at local servers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::oauth {

// Microsoft Graph v1.0, no trailing slash: every Graph path follows it. The
// mail backend, the sign-in's profile request and the address book all
// start from this default (their settings carry it, and tests replace it).
inline constexpr const char* kGraphBase = "https://graph.microsoft.com/v1.0";

// Where the outside services live. Defaults are the providers' published
// public endpoints.
struct Endpoints {
  // The Microsoft identity platform's public cloud; the tenant follows as one path segment.
  std::string microsoft_identity = "https://login.microsoftonline.com";
  std::string google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string google_token = "https://oauth2.googleapis.com/token";
  std::string google_userinfo = "https://openidconnect.googleapis.com/v1/userinfo";
  std::string graph = kGraphBase;
};

// The time limits of sign-in and its requests.
struct Timings {
  // From the opening of the browser until a deciding redirect.
  std::chrono::milliseconds sign_in_wait{300'000};
  // One listener connection's single read.
  std::chrono::milliseconds listener_read{10'000};
  // Token endpoint, Graph profile and userinfo requests.
  std::chrono::milliseconds request{30'000};
};

// Google's scope of full mailbox access (IMAP and SMTP over XOAUTH2).
inline constexpr const char* kGmailScope = "https://mail.google.com/";

struct OAuthConfig {
  std::string auth_url;
  std::string token_url;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> login_hint;
  std::string scopes;
  std::vector<std::pair<std::string, std::string>> extra_params;
};

OAuthConfig microsoft_oauth_config(const std::string& client_id, const std::string& tenant,
                                   const Endpoints& endpoints = {});
OAuthConfig google_oauth_config(const std::string& client_id, const std::optional<std::string>& client_secret,
                                const Endpoints& endpoints = {});
OAuthConfig set_login_hint(OAuthConfig config, const std::string& hint);

// Percent-encodes a text so that it stays one URL path segment: everything
// but RFC 3986 unreserved characters is escaped, "/" and "." runs included.
std::string path_segment(std::string_view s);

}  // namespace qv::oauth
