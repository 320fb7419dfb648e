#include <gtest/gtest.h>

#include "support/fake_window_system.hpp"
#include "support/test_app.hpp"
#include "windows/windows.hpp"
#include "windows/windows_policy.hpp"

namespace qv::windows {
namespace {

using A = ExternalAction;

TEST(Navigation, SplitUrl) {
  struct Case {
    std::string url, scheme, host;
    bool valid;
  };
  const Case cases[] = {
      {"https://Example.COM:8443/a?b#c", "https", "example.com", true},
      {"HTTP://localhost", "http", "localhost", true},
      {"http://user:pw@127.0.0.1:5173/", "http", "127.0.0.1", true},
      {"http://evil.example@localhost/", "http", "localhost", true},
      {"http://localhost@evil.example/", "http", "evil.example", true},
      {"http://evil.example\\@localhost/", "http", "evil.example", true},
      {"http://[::1]:8080/", "http", "[::1]", true},
      {"mailto:a@b.c?subject=Hi", "mailto", "", true},
      {"file:///etc/passwd", "file", "", true},
      {"quorvane://app/index.html", "quorvane", "app", true},
      {"about:blank", "about", "", true},
      {"no-scheme", "", "", false},
      {":nothing", "", "", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    UrlParts p = split_url(c.url);
    EXPECT_EQ(p.valid, c.valid) << c.url;
    EXPECT_EQ(p.scheme, c.scheme) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
  }
}

TEST(Navigation, Decisions) {
  struct Case {
    std::string url;
    NavigationDecision want;
  };
  const Case cases[] = {
      {"quorvane://app/index.html?compose=1", {true, A::None}},
      {"ipc://localhost/cmd", {true, A::None}},
      {"asset://localhost/x.png", {true, A::None}},
      {"about:blank", {true, A::None}},
      {"data:text/html,<p>x</p>", {true, A::None}},
      {"blob:quorvane://app/1234", {true, A::None}},
      {"http://localhost:5173/", {true, A::None}},
      {"https://localhost/any/path", {true, A::None}},
      {"http://127.0.0.1:1/", {true, A::None}},
      {"http://LOCALHOST/", {true, A::None}},
      // The IPv6 loopback is an outside link.
      {"http://[::1]:5173/", {false, A::OpenWithSystem}},
      {"https://example.com/", {false, A::OpenWithSystem}},
      {"https://localhost.example.com/", {false, A::OpenWithSystem}},
      {"http://127.0.0.2/", {false, A::OpenWithSystem}},
      {"http://evil.example\\@localhost/", {false, A::OpenWithSystem}},
      {"tel:+15551234", {false, A::OpenWithSystem}},
      {"mailto:someone@example.com?subject=Hello&body=Hi%20there", {false, A::ComposeMailto}},
      {"MAILTO:x@y.z", {false, A::ComposeMailto}},
      {"file:///etc/passwd", {false, A::None}},
      {"javascript:alert(1)", {false, A::None}},
      {"ftp://example.com/", {false, A::None}},
      {"garbage", {false, A::None}},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.url), c.want) << c.url;
}

class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ws = std::make_shared<test::FakeWindowSystem>();
    app->states().manage<WindowSystem>(ws);
  }
  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<test::FakeWindowSystem> ws;
};

TEST_F(PolicyTest, NavigationHandsRefusedUrlsOn) {
  EXPECT_TRUE(navigation_allowed(*app, "http://localhost:1420/index.html"));
  EXPECT_FALSE(navigation_allowed(*app, "https://example.com/x?y=1"));
  EXPECT_FALSE(navigation_allowed(*app, "http://[::1]/"));
  EXPECT_FALSE(navigation_allowed(*app, "tel:+4912345"));
  EXPECT_FALSE(navigation_allowed(*app, "file:///tmp/x"));
  const std::string mailto = "mailto:a@example.com?subject=Re%3A%20x&body=line";
  EXPECT_FALSE(navigation_allowed(*app, mailto));

  EXPECT_EQ(ws->opened_urls(),
            (std::vector<std::string>{"https://example.com/x?y=1", "http://[::1]/", "tel:+4912345"}));
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "");  // every window
  EXPECT_EQ(ev[0].event, "compose-mailto");
  EXPECT_EQ(ev[0].payload, json::Value(mailto));
}

TEST_F(PolicyTest, NewWindowsAreAlwaysDenied) {
  // Even the interface's own origin and local servers go to the browser.
  deny_new_window(*app, "https://example.com/");
  deny_new_window(*app, "http://localhost:5173/");
  deny_new_window(*app, "mailto:x@y.z");
  deny_new_window(*app, "quorvane://app/index.html");
  deny_new_window(*app, "file:///etc/passwd");
  EXPECT_EQ(ws->opened_urls(), (std::vector<std::string>{"https://example.com/", "http://localhost:5173/"}));
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, "compose-mailto");
  EXPECT_EQ(ev[0].payload, json::Value("mailto:x@y.z"));
}

TEST_F(PolicyTest, ComposeClosedOnlyForComposeWindows) {
  notify_compose_closed(*app, "compose-abc");
  notify_compose_closed(*app, "settings");
  notify_compose_closed(*app, "main");
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "main");
  EXPECT_EQ(ev[0].event, "compose-closed");
  EXPECT_EQ(ev[0].payload, json::Value("compose-abc"));
}

}  // namespace
}  // namespace qv::windows
