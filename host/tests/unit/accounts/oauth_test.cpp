// The pure parts of sign-in: PKCE, the authorization URL, the redirect
// decision, the answers the listener writes, token sets and scopes.
#include <gtest/gtest.h>

#include "oauth/config.hpp"
#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"
#include "oauth/profile.hpp"
#include "oauth/redirect.hpp"
#include "oauth/token_set.hpp"

namespace qv::oauth {
namespace {

// The PKCE verifier comes from random_token: 43 characters, as 32 random bytes take in unpadded
// base64url. Two draws must differ, and find_first_not_of returning npos shows every character is
// in the URL-safe alphabet. So '+', '/' and '=' padding never appear.
TEST(Pkce, TokensAndChallenge) {
  auto a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  // RFC 7636, appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // In the 8-4-4-4-12 layout, index 14 is the first character of the third group (8 + 1 + 4 + 1).
  // A version-4 UUID must carry '4' there.
  auto id = new_uuid_v4();
  EXPECT_TRUE(is_uuid_text(id));
  EXPECT_EQ(id[14], '4');
  // is_uuid_text checks shape and characters, not only length. The second string has the full
  // 36-character shape but ends in '/', which is not a hex digit, and is rejected.
  EXPECT_FALSE(is_uuid_text(".."));
  EXPECT_FALSE(is_uuid_text("0f8fad5b-d9cb-469f-a165-70867728950/"));
}

// The tenant is percent-encoded into a single path segment. Spaces, '/', '?' and '#' cannot add
// path levels, a query or a fragment to the token URL. A bare ".." is encoded as %2E%2E so that it
// is not resolved as a parent-directory segment.
TEST(OAuthConfigs, MicrosoftTenantIsOnePathSegment) {
  struct Case {
    std::string tenant;
    std::string token_url;
  };
  const Case cases[] = {
      {"common", "https://login.microsoftonline.com/common/oauth2/v2.0/token"},
      {"contoso.onmicrosoft.com", "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token"},
      {" common ", "https://login.microsoftonline.com/%20common%20/oauth2/v2.0/token"},
      {"../evil?x=1#", "https://login.microsoftonline.com/..%2Fevil%3Fx%3D1%23/oauth2/v2.0/token"},
      {"..", "https://login.microsoftonline.com/%2E%2E/oauth2/v2.0/token"},
  };
  // Only token_url is compared here; streaming the tenant names the failing case.
  for (const auto& c : cases) EXPECT_EQ(microsoft_oauth_config("app", c.tenant).token_url, c.token_url) << c.tenant;
  auto ms = microsoft_oauth_config("app", "common");
  EXPECT_EQ(ms.auth_url, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
  EXPECT_EQ(ms.scopes, "offline_access openid profile email User.Read Mail.ReadWrite Mail.Send");
  // The Microsoft configuration never carries a client secret.
  EXPECT_FALSE(ms.client_secret);

  // An empty std::string passed as the secret is treated the same as no secret.
  auto g = google_oauth_config("gid", std::string());
  EXPECT_FALSE(g.client_secret);  // an empty secret is none
  EXPECT_EQ(g.scopes, "https://mail.google.com/ openid email profile");
  EXPECT_EQ(std::string(kGmailScope).size(), 24u);
  // A non-empty secret is kept as given.
  EXPECT_EQ(*google_oauth_config("gid", std::string("s")).client_secret, "s");
}

// The query parameters come in a fixed order, and set_login_hint's value is appended after the
// Google-only access_type and prompt. Values are form-encoded: ':' and '/' become %3A and %2F,
// spaces become '+', and '@' becomes %40. auth_url is replaced by a local address so that only the
// query building is under test.
TEST(AuthorizationUrl, ParameterOrderWithLoginHintLast) {
  auto c = set_login_hint(google_oauth_config("gid", std::nullopt), "ada@gmail.com");
  c.auth_url = "http://127.0.0.1:9/auth";
  auto url = authorization_url(c, "http://localhost:5000", "ST", "CH");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "http://127.0.0.1:9/auth?client_id=gid&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A5000"
            "&scope=https%3A%2F%2Fmail.google.com%2F+openid+email+profile&state=ST&code_challenge=CH"
            "&code_challenge_method=S256&access_type=offline&prompt=consent&login_hint=ada%40gmail.com");
  // An auth_url that does not parse as a URL gives an empty result instead of a string.
  c.auth_url = "not a url";
  EXPECT_FALSE(authorization_url(c, "http://localhost:1", "s", "c"));
}

// redirect_parameters reads the raw bytes of the first request line. A missing or empty request
// line, or one with no target, gives nullopt. A target without a query, or with an empty one,
// gives an empty map. A repeated key keeps its last value. '+' decodes to a space, while %2B
// decodes to a plus.
TEST(Redirect, RequestParsing) {
  struct Case {
    std::string bytes;
    std::optional<QueryMap> params;
  };
  const Case cases[] = {
      {"GET /?code=abc&state=xyz HTTP/1.1\r\nHost: localhost\r\n\r\n", QueryMap{{"code", "abc"}, {"state", "xyz"}}},
      {"GET /?state=a%2Bb+c&code= HTTP/1.1\r\n", QueryMap{{"code", ""}, {"state", "a+b c"}}},
      {"GET /?code=1&code=2 HTTP/1.1", QueryMap{{"code", "2"}}},
      {"GET /favicon.ico HTTP/1.1\r\n", QueryMap{}},
      {"GET /? HTTP/1.1\r\n", QueryMap{}},
      {"GET\t\t/?a=b\xE2\x80\x83HTTP/1.1", QueryMap{{"a", "b"}}},  // any Unicode white space separates
      {"", std::nullopt},
      {"GET\r\n", std::nullopt},
      {"\r\nGET /?a=b HTTP/1.1", std::nullopt},
  };
  // The comparison is on the optional map, so "not a request" and "a request with no parameters"
  // stay distinct.
  for (const auto& c : cases) EXPECT_EQ(redirect_parameters(c.bytes), c.params) << c.bytes;
}

// The order of the checks shows in the cases. The state is compared first and exactly, so an error
// redirect without the expected state reports a mismatch. Next comes an error: its
// error_description is preferred over the error code, even when it is empty. Last, the code must
// be present, but an empty code still succeeds.
TEST(Redirect, DecisionOrder) {
  const std::string st = "expected";
  struct Case {
    QueryMap params;
    std::string outcome;  // "code:" + code, or the error's display text
    bool success_page;
  };
  const Case cases[] = {
      {{{"code", "c"}, {"state", st}}, "code:c", true},
      {{{"code", ""}, {"state", st}}, "code:", true},
      {{{"state", st}}, "Authentication failed: No authorization code", false},
      {{{"code", "c"}}, "Authentication failed: State mismatch in sign-in response", false},
      {{{"code", "c"}, {"state", "EXPECTED"}}, "Authentication failed: State mismatch in sign-in response", false},
      {{{"error", "access_denied"}, {"state", st}}, "Authentication failed: access_denied", false},
      {{{"error", "access_denied"}, {"error_description", ""}, {"state", st}}, "Authentication failed: ", false},
      {{{"error", "e"}, {"error_description", "The user said no"}, {"code", "c"}, {"state", st}},
       "Authentication failed: The user said no",
       false},
      // An error redirect must carry this sign-in's state before its text is believed.
      {{{"error", "e"}, {"error_description", "Call 555-0100 to unlock"}},
       "Authentication failed: State mismatch in sign-in response",
       false},
  };
  // outcome holds either the code or an error, and the error's display text is what the user would
  // see. success_page reports whether the browser gets the success page.
  for (const auto& c : cases) {
    auto d = decide_redirect(c.params, st);
    std::string got = d.outcome ? "code:" + *d.outcome : d.outcome.error().display();
    EXPECT_EQ(got, c.outcome);
    EXPECT_EQ(d.success_page(), c.success_page);
  }
}

TEST(Redirect, Answers) {
  // Exact byte counts pin the answers, so any change to their wording changes these numbers.
  EXPECT_EQ(not_found_answer().size(), 45u);
  auto ok = page_answer(true), bad = page_answer(false);
  // The body is everything after the first blank line; +4 skips the CRLF CRLF.
  auto body = [](const std::string& a) { return a.substr(a.find("\r\n\r\n") + 4); };
  EXPECT_EQ(body(ok).size(), 238u);
  EXPECT_EQ(body(bad).size(), 221u);
  // rfind with position 0 equal to 0 is a prefix test. The declared Content-Length must equal the
  // 238-byte body measured above.
  EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 238\r\nConnection: "
                     "close\r\n\r\n<!doctype html>",
                     0),
            0u);
  EXPECT_NE(body(ok).find("<p>You're signed in. You can close this tab and return to Quorvane.</p></body>"),
            std::string::npos);
}

TEST(TokenSets, StoredForm) {
  // The fields are access token, refresh token, expires_at and scope.
  TokenSet t{"a", "r", 17, std::nullopt};
  // The stored form has a fixed key order and omits scope entirely when it is none.
  EXPECT_EQ(*serialize_token_set(t), R"({"access_token":"a","refresh_token":"r","expires_at":17})");
  t.scope = "s";
  EXPECT_EQ(*serialize_token_set(t), R"({"access_token":"a","refresh_token":"r","expires_at":17,"scope":"s"})");
  struct Case {
    std::string text;
    std::string error;
  };
  // Parsing ignores unknown keys and accepts a null scope. It requires expires_at to be a
  // non-negative integer and rejects anything after the closing brace, with the error texts given
  // here.
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":1,"scope":null,"extra":2})", ""},
      {R"({"access_token":"a","refresh_token":"r"})", "missing field `expires_at`"},
      {R"({"access_token":"a","refresh_token":"r","expires_at":-1})", "invalid value: integer `-1`, expected u64"},
      {R"("x")", "invalid type: string \"x\", expected struct TokenSet"},
      {R"({"access_token":"a","refresh_token":"r","expires_at":1} x)", "trailing characters at line 1 column 57"},
  };
  for (const auto& c : cases) {
    auto r = parse_token_set(c.text);
    // An empty string stands for a successful parse.
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.text;
  }
  // A null scope reads back as none, not as an empty string.
  EXPECT_FALSE(parse_token_set(R"({"access_token":"a","refresh_token":"r","expires_at":1,"scope":null})")->scope);
}

// scope_granted treats an absent scope as granted. Otherwise the scope text, split on any white
// space, must contain the exact required token. An empty or blank scope, a different case, a
// missing trailing '/' or a longer token all count as not granted.
TEST(Scopes, GrantedExactly) {
  struct Case {
    std::optional<std::string> scope;
    bool granted;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"openid https://mail.google.com/ email", true},
      {"openid\thttps://mail.google.com/\nemail", true},
      {"https://mail.google.com/", true},
      {"", false},
      {"  ", false},
      {"https://MAIL.google.com/", false},
      {"https://mail.google.com", false},
      {"https://mail.google.com/x", false},
  };
  // The expiry value plays no part in the scope check.
  for (const auto& c : cases) EXPECT_EQ(scope_granted(TokenSet{"a", "r", 0, c.scope}, kGmailScope), c.granted);
}

}  // namespace
}  // namespace qv::oauth
