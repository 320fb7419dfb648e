// The loopback sign-in end to end: a stand-in browser follows the
// authorization URL back to the listener, a local token endpoint answers.
#include <gtest/gtest.h>

#include <thread>

#include "oauth/loopback.hpp"
#include "oauth/pkce.hpp"
#include "oauth/token_endpoint.hpp"
#include "support/fake_oauth.hpp"
#include "support/test_app.hpp"

namespace qv::oauth {
namespace {
using namespace std::chrono_literals;
using test::BrowserStandIn;
using test::BrowserStep;
using test::FakeProviders;
using test::HttpReply;

// Each test gets fresh fake providers, a scripted browser and default timings. Tests change the
// timings before calling run.
struct SignIn : ::testing::Test {
  Runtime rt{2};
  FakeProviders providers;
  BrowserStandIn browser;
  Timings timings;

  // The app's own limits on reads and requests: a sign-in that should
  // succeed does so however busy the machine. The whole wait is shorter, so
  // that a flow that never ends fails in a minute; tests of a limit set
  // their own.
  SignIn() { timings.sign_in_wait = 60s; }
  // The Google configuration points at the fake providers' endpoints; by default its secret is
  // "sec".
  OAuthConfig google(std::optional<std::string> secret = "sec") {
    return google_oauth_config("gid", secret, providers.endpoints());
  }
  // The coroutine lambda takes its arguments by value, so copies live in the coroutine frame for
  // the whole sign-in. The temporaries passed at the call are destroyed before the task finishes.
  Result<TokenSet> run(const OAuthConfig& c) {
    return test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
      auto r = co_await run_loopback_sign_in(o, c, t);
      co_return r;
    }(browser.opener(), c, timings));
  }
  // Maps success to "ok" and failure to the error's display text, so outcomes compare as strings.
  static std::string text(const Result<TokenSet>& r) { return r ? "ok" : r.error().display(); }
};

TEST_F(SignIn, ExchangesTheCodeWithTheVerifier) {
  auto r = run(google());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->access_token, "at-1");
  EXPECT_EQ(r->refresh_token, "rt-1");
  EXPECT_EQ(r->scope, "https://mail.google.com/ openid");
  // expires_at is the time now plus expires_in (3600) minus 60 seconds of margin. The 5-second
  // tolerance absorbs the run time of the test.
  EXPECT_NEAR(static_cast<double>(r->expires_at), static_cast<double>(now_secs() + 3600 - 60), 5);

  auto auth = browser.last_authorization_params();
  auto reqs = providers.token_requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto form = reqs[0].form();
  // The exchange form has exactly six fields, in this order, and the secret comes last.
  ASSERT_EQ(form.size(), 6u);
  std::vector<std::string> keys;
  for (auto& [k, v] : form) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "code_verifier", "client_id",
                                            "client_secret"}));
  auto m = reqs[0].form_map();
  EXPECT_EQ(m["grant_type"], "authorization_code");
  EXPECT_EQ(m["code"], "test-code");
  // The exchange repeats the redirect_uri used in the authorization URL. Hashing its verifier must
  // give the challenge sent earlier.
  EXPECT_EQ(m["redirect_uri"], auth["redirect_uri"]);
  EXPECT_EQ(auth["redirect_uri"].rfind("http://localhost:", 0), 0u);
  EXPECT_EQ(code_challenge(m["code_verifier"]), auth["code_challenge"]);
  EXPECT_EQ(auth["code_challenge_method"], "S256");
  EXPECT_EQ(m["client_secret"], "sec");
  // The browser made one connection and got the success page.
  auto answers = browser.answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find("You're signed in."), std::string::npos);
}

TEST_F(SignIn, NoClientSecretIsSentWhenThereIsNone) {
  // With no secret, the client_secret field is left out entirely, not sent empty.
  ASSERT_TRUE(run(google(std::nullopt)));
  auto m = providers.token_requests().at(0).form_map();
  EXPECT_EQ(m.count("client_secret"), 0u);
}

TEST_F(SignIn, NoiseBeforeTheRedirectDoesNotEndTheWait) {
  // Short enough to be waited out by the silent connection below; the
  // other connections send at once, well within it.
  timings.listener_read = 1s;
  // Five connections arrive in turn. A 404 keeps the listener waiting. An empty connection closes.
  // A connection silent past listener_read is dropped. Bytes without a request line are closed
  // with no answer. Only the last, a real redirect, ends the wait.
  browser.script([](const QueryMap& p) {
    return std::vector<BrowserStep>{
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", {}},  // 404, keep waiting
        {"", {}},                                   // connect, send nothing, close
        {"", 3s},                                   // silent past the read limit: dropped
        {"garbage", {}},                            // no request line: closed unanswered
        {BrowserStandIn::redirect_request({{"code", "c2"}, {"state", p.at("state")}}), {}},
    };
  });
  auto r = run(google());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(providers.token_requests().at(0).form_map()["code"], "c2");
  auto answers = browser.answers();
  // Every connection records an answer, even an empty one, so there are five. Index 3, the garbage
  // request, got nothing.
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(answers[3], "");
  EXPECT_NE(answers[4].find("You're signed in."), std::string::npos);
}

// Each case uses a fresh browser that redirects with the state it read from the authorization URL.
// Every failure must show the failure page and never reach the token endpoint.
TEST_F(SignIn, RedirectOutcomes) {
  struct Case {
    const char* what;
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& state)> query;
    std::string error;
  };
  const Case cases[] = {
      {"error with the right state",
       [](auto& s) {
         // decltype(Case::query(s)) names the function's return type, a vector of key and value
         // pairs.
         return decltype(Case::query(s)){
             {"error", "access_denied"}, {"error_description", "User cancelled"}, {"state", s}};
       },
       "Authentication failed: User cancelled"},
      {"error with a foreign state",
       [](auto&) {
         return decltype(Case::query("")){
             {"error", "access_denied"}, {"error_description", "Phish"}, {"state", "other"}};
       },
       "Authentication failed: State mismatch in sign-in response"},
      {"state differs in case",
       [](auto& s) {
         // The state is upper-cased. If that changes nothing, because it has no letters, an "x" is
         // appended so that it still differs.
         std::string up = s;
         for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return decltype(Case::query(s)){{"code", "c"}, {"state", up == s ? s + "x" : up}};
       },
       "Authentication failed: State mismatch in sign-in response"},
      {"no code",
       [](auto& s) {
         return decltype(Case::query(s)){{"state", s}};
       },
       "Authentication failed: No authorization code"},
  };
  for (const auto& c : cases) {
    BrowserStandIn b;
    b.script([&](const QueryMap& p) {
      return std::vector<BrowserStep>{{BrowserStandIn::redirect_request(c.query(p.at("state"))), {}}};
    });
    auto r = test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
      auto r = co_await run_loopback_sign_in(o, c, t);
      co_return r;
    }(b.opener(), google(), timings));
    EXPECT_EQ(text(r), c.error) << c.what;
    auto answers = b.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("Sign-in failed. Return to Quorvane for details."), std::string::npos) << c.what;
  }
  // None of the four cases made a token request.
  EXPECT_TRUE(providers.token_requests().empty());
}

TEST_F(SignIn, TimesOutAndFailsToOpen) {
  // The browser never connects, so only sign_in_wait can end the flow.
  timings.sign_in_wait = 300ms;
  browser.stay_away();
  EXPECT_EQ(text(run(google())), "Authentication failed: Timed out waiting for sign-in");

  // A connection that never speaks cannot stretch the limit.
  BrowserStandIn silent;
  // listener_read is 10 s, far past the 300 ms overall limit. The connection that speaks only
  // after 700 ms must therefore be cut off by the overall wait.
  silent.script([](const QueryMap&) { return std::vector<BrowserStep>{{"x", 700ms}}; });
  timings.listener_read = 10s;
  auto r = test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
    auto r = co_await run_loopback_sign_in(o, c, t);
    co_return r;
  }(silent.opener(), google(), timings));
  EXPECT_EQ(text(r), "Authentication failed: Timed out waiting for sign-in");

  BrowserStandIn broken;
  // An opener failure is returned with its own text, not wrapped in "Authentication failed".
  broken.fail_with("no browser");
  auto r2 = test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
    auto r = co_await run_loopback_sign_in(o, c, t);
    co_return r;
  }(broken.opener(), google(), timings));
  EXPECT_EQ(text(r2), "no browser");
}

TEST_F(SignIn, TheLimitRunsFromTheOpeningOfTheBrowser) {
  // The redirect then comes at once: the limit leaves it seconds.
  timings.sign_in_wait = 2s;
  // slow sleeps 2.5 s, longer than the 2 s limit, before handing the URL to the browser. The
  // success shows the limit starts after the opener returns.
  auto follow = browser.opener();
  // Opening the browser itself takes longer than the whole limit.
  Opener slow = [follow, wait = timings.sign_in_wait](const std::string& url) {
    std::this_thread::sleep_for(wait + 500ms);
    return follow(url);
  };
  auto r = test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
    auto r = co_await run_loopback_sign_in(o, c, t);
    co_return r;
  }(slow, google(), timings));
  EXPECT_TRUE(r) << r.error().display();
}

TEST_F(SignIn, CodeExchangeFailures) {
  struct Case {
    HttpReply reply;
    std::string error;
  };
  // The error_description is preferred, then the error code. A non-JSON body, or a body missing a
  // required field, is a decode error. A 200 reply with no refresh token fails with its own
  // message.
  const Case cases[] = {
      {HttpReply::json(400, R"({"error":"invalid_grant","error_description":"Code expired"})"),
       "Authentication failed: Code expired"},
      {HttpReply::json(400, R"({"error":"invalid_grant"})"), "Authentication failed: invalid_grant"},
      {HttpReply::text(400, "<html>bad</html>"), "HTTP error: error decoding response body"},
      {HttpReply::json(200, R"({"access_token":"a","expires_in":10})"),
       "Authentication failed: no refresh token returned"},
      {HttpReply::json(200, R"({"access_token":"a"})"), "HTTP error: error decoding response body"},
  };
  for (const auto& c : cases) {
    // Each case replaces the fake token reply before a fresh browser runs the flow.
    providers.token_reply(c.reply);
    BrowserStandIn b;
    auto r = test::run_task(rt, [](Opener o, OAuthConfig c, Timings t) -> Task<Result<TokenSet>> {
      auto r = co_await run_loopback_sign_in(o, c, t);
      co_return r;
    }(b.opener(), google(), timings));
    EXPECT_EQ(text(r), c.error);
    // The browser was told of success as soon as the code arrived.
    EXPECT_NE(b.answers().at(0).find("You're signed in."), std::string::npos);
  }
}

TEST_F(SignIn, ExpiryWithin60SecondsIsNow) {
  // expires_in is 45, below the 60-second margin, so now + 45 - 60 would lie in the past. The
  // checks show expires_at is instead the time now, between the two readings of the clock.
  providers.token_json(200, R"({"access_token":"a","refresh_token":"r","expires_in":45})");
  auto before = now_secs();
  auto r = run(google());
  ASSERT_TRUE(r);
  EXPECT_GE(r->expires_at, before);
  EXPECT_LE(r->expires_at, now_secs());
  // The reply has no scope, so the token set's scope is none.
  EXPECT_FALSE(r->scope);
}

}  // namespace
}  // namespace qv::oauth
