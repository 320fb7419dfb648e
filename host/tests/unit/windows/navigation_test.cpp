/*
 * Tests the navigation rules for web views. split_url parses an address into scheme and host, and
 * decide_navigation says whether a load is allowed and what a refused address is handed to. The
 * app-level calls navigation_allowed, deny_new_window and notify_compose_closed act on those
 * decisions. They run against a fake window system registered in a test app, whose record of
 * opened addresses and emitted events shows each side effect. Decisions are checked by target
 * (main frame, subframe, new window, unknown frame) and by cause (link click, drop, script).
 */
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
  // Scheme and host come back lower-cased, with port and user info removed, and IPv6 brackets are
  // kept. The host is the part after the @, but a backslash ends the host first, so
  // "evil.example\\@localhost" yields evil.example. An address without // has an empty host, and
  // one with no scheme, or an empty one, is invalid.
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

// A window's policy for every kind of address, by what it is for and how it
// came: its main frame shows its own page and nothing else, a frame inside
// it keeps the frame rule, no new window opens, and nothing dropped goes to
// the browser or becomes a new message.
TEST(Navigation, WindowPolicyBySchemeTargetAndCause) {
  // The window's own page; the main frame accepts it exactly as written, apart from a fragment.
  const std::string own = "quorvane://localhost/index.html?compose=abc";
  struct Case {
    std::string url;
    bool main, sub, unknown;  // allowed for the main frame, a frame inside, a frame not known yet
    A handed;                 // what a refused link click or script does with it
  };
  // A change of query, even one added letter, makes another page. about:blank loads in a known
  // subframe but not in a frame not yet known. The local server loads in frames, yet is handed to
  // the system when refused.
  const Case cases[] = {
      {own, true, true, true, A::None},
      {own + "#top", true, true, true, A::None},
      {"quorvane://localhost/index.html", false, true, true, A::None},
      {"quorvane://localhost/index.html?compose=abcd", false, true, true, A::None},
      {"quorvane://localhost/index.html?settings=accounts", false, true, true, A::None},
      {"about:blank", false, true, false, A::None},
      {"about:srcdoc", false, true, true, A::None},
      {"about:srcdoc#part", false, true, true, A::None},
      {"data:text/html,<h1>Not the app</h1>", false, true, true, A::None},
      {"data:image/png;base64,iVBORw0KGgo=", false, true, true, A::None},
      {"blob:quorvane://localhost/5d1c1a2e", false, true, true, A::None},
      {"http://localhost:1430/index.html", false, true, true, A::OpenWithSystem},
      {"https://example.com/", false, false, false, A::OpenWithSystem},
      {"http://[::1]/", false, false, false, A::OpenWithSystem},
      {"tel:+15551234", false, false, false, A::OpenWithSystem},
      {"mailto:ann@example.test?subject=Hi", false, false, false, A::ComposeMailto},
      {"file:///etc/hostname", false, false, false, A::None},
      {"javascript:alert(1)", false, false, false, A::None},
      {"ftp://example.com/", false, false, false, A::None},
  };
  const std::pair<Target, const char*> targets[] = {{Target::MainFrame, "main frame"},
                                                    {Target::Subframe, "subframe"},
                                                    {Target::NewWindow, "new window"},
                                                    {Target::Unknown, "frame not known"}};
  const std::pair<Cause, const char*> causes[] = {
      {Cause::LinkClick, "link click"}, {Cause::Drop, "drop"}, {Cause::Script, "script"}};
  // Every case runs for all four targets and all three causes, twelve checks each.
  for (const auto& c : cases)
    for (auto [target, tname] : targets)
      for (auto [cause, cname] : causes) {
        // A new window is never allowed, whatever the address.
        const bool allow = target == Target::MainFrame  ? c.main
                           : target == Target::Subframe ? c.sub
                           : target == Target::Unknown  ? c.unknown
                                                        : false;
        const NavigationDecision want{allow, allow || cause == Cause::Drop ? A::None : c.handed};
        EXPECT_EQ(decide_navigation(c.url, {target, cause}, own), want) << c.url << " / " << tname << " / " << cname;
      }
}

TEST(Navigation, OwnPageOfEachWindow) {
  // The main window, a compose window, the settings window, a development
  // build's server: each shows only its own page, query included.
  const Navigation reload{Target::MainFrame, Cause::Script};
  // Each page differs from the others by query or origin, so of the sixteen pairs only the four
  // where own equals other may load.
  const std::string pages[] = {"quorvane://localhost/index.html", "quorvane://localhost/index.html?compose=1-2",
                               "quorvane://localhost/index.html?settings=accounts",
                               "http://localhost:1430/index.html?compose=7"};
  for (const auto& own : pages)
    for (const auto& other : pages)
      EXPECT_EQ(decide_navigation(other, reload, own).allow, own == other) << own << " " << other;
  // No page known: nothing loads in the main frame.
  EXPECT_FALSE(decide_navigation("quorvane://localhost/index.html", reload, "").allow);
}

class PolicyTest : public ::testing::Test {
 protected:
  // Registers the fake window system in the test app's state so the policy calls find it. SetUp
  // runs before every test, so each test starts with an empty record of opened addresses and
  // events.
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ws = std::make_shared<test::FakeWindowSystem>();
    app->states().manage<WindowSystem>(ws);
  }
  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<test::FakeWindowSystem> ws;
};

// Without a target or own page, the local server address is allowed and causes nothing.
TEST_F(PolicyTest, NavigationHandsRefusedUrlsOn) {
  EXPECT_TRUE(navigation_allowed(*app, "http://localhost:1420/index.html"));
  EXPECT_FALSE(navigation_allowed(*app, "https://example.com/x?y=1"));
  EXPECT_FALSE(navigation_allowed(*app, "http://[::1]/"));
  EXPECT_FALSE(navigation_allowed(*app, "tel:+4912345"));
  EXPECT_FALSE(navigation_allowed(*app, "file:///tmp/x"));
  const std::string mailto = "mailto:a@example.com?subject=Re%3A%20x&body=line";
  EXPECT_FALSE(navigation_allowed(*app, mailto));

  // Addresses appear in call order; the file and mailto addresses are not among them.
  EXPECT_EQ(ws->opened_urls(),
            (std::vector<std::string>{"https://example.com/x?y=1", "http://[::1]/", "tel:+4912345"}));
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "");  // every window
  EXPECT_EQ(ev[0].event, "compose-mailto");
  // The payload is the mailto address unchanged, query and escapes included.
  EXPECT_EQ(ev[0].payload, json::Value(mailto));
}

TEST_F(PolicyTest, DroppedAddressesGoNowhere) {
  const std::string own = "quorvane://localhost/index.html";
  const Navigation drop{Target::MainFrame, Cause::Drop};
  // Dropped in the main frame, each is refused and handed nowhere; even the mailto does not reach
  // compose.
  for (const char* url : {"https://example.com/", "mailto:a@b.c", "tel:+1", "about:blank", "data:text/html,x"})
    EXPECT_FALSE(navigation_allowed(*app, url, drop, own)) << url;
  EXPECT_TRUE(ws->opened_urls().empty());
  EXPECT_TRUE(app->events().empty());
  // A link the person clicks in the page still opens in the browser.
  EXPECT_FALSE(navigation_allowed(*app, "https://example.com/", {Target::Unknown, Cause::LinkClick}, own));
  // The drop loop left the record empty, so this is the only address in it.
  EXPECT_EQ(ws->opened_urls(), (std::vector<std::string>{"https://example.com/"}));
}

TEST_F(PolicyTest, NewWindowsAreAlwaysDenied) {
  // Even the interface's own origin and local servers go to the browser.
  deny_new_window(*app, "https://example.com/");
  deny_new_window(*app, "http://localhost:5173/");
  deny_new_window(*app, "mailto:x@y.z");
  deny_new_window(*app, "quorvane://app/index.html");
  deny_new_window(*app, "file:///etc/passwd");
  // The app's own scheme and file open nothing, and mailto goes to compose instead of the browser.
  EXPECT_EQ(ws->opened_urls(), (std::vector<std::string>{"https://example.com/", "http://localhost:5173/"}));
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, "compose-mailto");
  EXPECT_EQ(ev[0].payload, json::Value("mailto:x@y.z"));
}

TEST_F(PolicyTest, ComposeClosedOnlyForComposeWindows) {
  // A label like compose-abc raises compose-closed; settings and main raise nothing.
  notify_compose_closed(*app, "compose-abc");
  notify_compose_closed(*app, "settings");
  notify_compose_closed(*app, "main");
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  // The event goes to the main window alone, with the closed window's label as its payload.
  EXPECT_EQ(ev[0].target, "main");
  EXPECT_EQ(ev[0].event, "compose-closed");
  EXPECT_EQ(ev[0].payload, json::Value("compose-abc"));
}

}  // namespace
}  // namespace qv::windows
