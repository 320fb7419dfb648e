/*
 * Drives the window commands against a FakeWindowSystem, which records windows, calls, calling
 * threads and injected failures. SetUp registers the fake as the app's WindowSystem state, and
 * add_main places a main window whose geometry the compose cascade is measured from.
 * open_compose_window checks the id, positions the new window over main and applies the current
 * zoom. open_settings_window creates the single settings window, or brings it forward and sends a
 * settings-tab event. The focus commands differ in which step failures they report. The last test
 * shows that argument decoding runs before the window system state is looked up.
 */
#include <gtest/gtest.h>

#include "support/fake_window_system.hpp"
#include "support/test_app.hpp"
#include "windows/windows.hpp"
#include "windows/zoom.hpp"

namespace qv::windows {
namespace {

using test::call;
using test::FakeWindowSystem;

json::Value args(const char* key, const std::string& v) { return json::Value{{key, v}}; }

class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ws = std::make_shared<FakeWindowSystem>();
    app->states().manage<WindowSystem>(ws);
  }
  // The app is shared with work the commands start, so each test waits until the fixture holds the
  // last reference.
  void TearDown() override { test::wait_sole_owner(app); }
  void add_main() {
    auto& m = ws->add("main");
    // Physical 200,100 and 2400×1600 at scale 2 become logical 100,50 and 1200×800, the base of
    // the cascade numbers below.
    m.position = {200, 100};
    m.size = {2400, 1600};
    m.scale = 2.0;
  }
  // The dynamic_cast throws std::bad_cast if the app's main loop is not the test thread loop.
  std::thread::id main_thread() { return dynamic_cast<test::ThreadMainLoop&>(app->main_loop()).thread_id(); }

  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<FakeWindowSystem> ws;
};

TEST_F(WindowCommands, ComposeIdIsChecked) {
  add_main();
  // Rejected ids are refused before any window is made, so only main exists afterwards.
  for (std::string id : {"", "a_b", "a b", "caf\xc3\xa9"}) {
    auto r = call(app, "open_compose_window", args("id", id));
    EXPECT_FALSE(r.ok) << id;
    EXPECT_EQ(r.value, json::Value("Invalid compose window id")) << id;
  }
  EXPECT_EQ(ws->labels(), (std::vector<std::string>{"main"}));
}

// Centred over logical main: x = 100 + (1200 − 760) / 2 = 320 and y = 50 + (800 − 640) / 2 = 130.
// Each open compose window adds 24 to both. With three open that gives 392,202, and the ninth
// call, with eight open, wraps back to the start.
TEST_F(WindowCommands, ComposeCascadesOverMainOnTheMainThread) {
  add_main();
  std::vector<LogicalPosition> got;
  for (int i = 0; i < 9; ++i) {
    std::string id = "msg-" + std::to_string(i);
    auto r = call(app, "open_compose_window", args("id", id));
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, json::Value(nullptr));
    auto w = ws->window("compose-" + id);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec.url, "index.html?compose=" + id);
    EXPECT_EQ(w->spec.title, "New Message");
    ASSERT_TRUE(w->spec.position);
    got.push_back(*w->spec.position);
  }
  EXPECT_EQ(got[0], (LogicalPosition{320, 130}));
  EXPECT_EQ(got[3], (LogicalPosition{392, 202}));
  EXPECT_EQ(got[8], (LogicalPosition{320, 130}));  // eight open: starts over
  // Every window system call must run on the app's main loop thread, not on the command's thread.
  for (auto id : ws->call_threads()) EXPECT_EQ(id, main_thread());
}

// Without a main window, or when any one of its three geometry reads fails, the compose window
// still opens, just without a position.
TEST_F(WindowCommands, ComposeWithoutUsableMainWindowHasNoPosition) {
  // No main window at all.
  ASSERT_TRUE(call(app, "open_compose_window", args("id", "a")).ok);
  EXPECT_FALSE(ws->window("compose-a")->spec.position);
  // One of the three reads fails.
  add_main();
  for (const char* op : {"outer_position", "outer_size", "scale_factor"}) {
    ws->fail("main", op, "gone");
    // The id includes the current window count so each loop pass opens a new label.
    std::string id = std::string("b") + std::to_string(ws->labels().size());
    ASSERT_TRUE(call(app, "open_compose_window", args("id", id)).ok);
    EXPECT_FALSE(ws->window("compose-" + id)->spec.position) << op;
  }
}

TEST_F(WindowCommands, SameComposeIdTwiceFailsWithTheShellText) {
  add_main();
  ASSERT_TRUE(call(app, "open_compose_window", args("id", "dup")).ok);
  auto first = ws->window("compose-dup");
  auto r = call(app, "open_compose_window", args("id", "dup"));
  EXPECT_FALSE(r.ok);
  // A reused id fails with the window system's own label-in-use text. The existing window keeps
  // its position.
  EXPECT_EQ(r.value, json::Value(FakeWindowSystem::label_in_use("compose-dup")));
  EXPECT_EQ(ws->window("compose-dup")->spec.position, first->spec.position);
}

TEST_F(WindowCommands, NewWindowsGetTheCurrentZoom) {
  add_main();
  app->states().manage<menu::Zoom>(std::make_shared<menu::Zoom>(app->root() / "zoom.json", 1.0));
  // Two steps up from 1.0 give 1.2, and both kinds of new window are created at that zoom.
  menu::step_zoom(*app, +1);
  menu::step_zoom(*app, +1);
  ASSERT_TRUE(call(app, "open_compose_window", args("id", "z")).ok);
  EXPECT_EQ(ws->window("compose-z")->zoom, 1.2);
  ASSERT_TRUE(call(app, "open_settings_window", args("tab", "")).ok);
  EXPECT_EQ(ws->window("settings")->zoom, 1.2);
  // A zoom failure does not fail the command.
  ws->fail("compose-y", "set_zoom", "no web view");
  EXPECT_TRUE(call(app, "open_compose_window", args("id", "y")).ok);
}

// A failed create is answered with the window system's text unchanged, for compose and settings
// alike.
TEST_F(WindowCommands, BuildFailureIsTheShellText) {
  ws->fail("compose-q", "create", "web view could not be created");
  auto r = call(app, "open_compose_window", args("id", "q"));
  EXPECT_EQ(r.value, json::Value("web view could not be created"));
  ws->fail("settings", "create", "no display");
  r = call(app, "open_settings_window", args("tab", ""));
  EXPECT_EQ(r.value, json::Value("no display"));
}

// An empty tab opens the accounts page. The window is centred without a position, and a fresh
// window gets its tab through the URL, so no event is sent.
TEST_F(WindowCommands, SettingsOpensCentredOnItsTab) {
  auto r = call(app, "open_settings_window", args("tab", ""));
  ASSERT_TRUE(r.ok);
  auto w = ws->window("settings");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.url, "index.html?settings=accounts");
  EXPECT_TRUE(w->spec.centred);
  EXPECT_FALSE(w->spec.position);
  ws->destroy("settings");
  ASSERT_TRUE(call(app, "open_settings_window", args("tab", "signatures")).ok);
  EXPECT_EQ(ws->window("settings")->spec.url, "index.html?settings=signatures");
  EXPECT_TRUE(app->events().empty());
}

// An existing settings window keeps its URL. It is unminimized, shown and focused in that order,
// and the tab change travels as a settings-tab event aimed at that window.
TEST_F(WindowCommands, OpenSettingsComesForwardAndSwitchesTab) {
  auto& s = ws->add("settings");
  s.minimized = true;
  s.visible = false;
  s.spec.url = "index.html?settings=accounts";
  auto r = call(app, "open_settings_window", args("tab", "ai"));
  ASSERT_TRUE(r.ok);
  auto w = ws->window("settings");
  EXPECT_FALSE(w->minimized);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  EXPECT_EQ(w->spec.url, "index.html?settings=accounts");  // keeps its URL
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "settings");
  EXPECT_EQ(ev[0].event, "settings-tab");
  EXPECT_EQ(ev[0].payload, json::Value("ai"));
  EXPECT_EQ(ws->calls(), (std::vector<std::string>{"unminimize settings", "show settings", "set_focus settings"}));

  // An empty tab: no event, only brought forward.
  ASSERT_TRUE(call(app, "open_settings_window", args("tab", "")).ok);
  EXPECT_EQ(app->events().size(), 1u);
}

TEST_F(WindowCommands, OpenSettingsFailures) {
  // An invalid tab is refused before the window system is touched, so no settings window appears.
  auto r = call(app, "open_settings_window", args("tab", "a-b"));
  EXPECT_EQ(r.value, json::Value("Invalid settings tab"));
  EXPECT_FALSE(ws->exists("settings"));

  ws->add("settings");
  // Unminimize and show failures are ignored; only the focus failure becomes the answer.
  ws->fail("settings", "unminimize", "x");
  ws->fail("settings", "show", "y");
  ws->fail("settings", "set_focus", "focus refused");
  r = call(app, "open_settings_window", args("tab", "ai"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, json::Value("focus refused"));
  // The event went out before the focus failed.
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].event, "settings-tab");
}

TEST_F(WindowCommands, FocusCompose) {
  // An unknown id and an invalid one give the same closed-window answer.
  auto r = call(app, "focus_compose_window", args("id", "gone"));
  EXPECT_EQ(r.value, json::Value("That message window is closed"));
  r = call(app, "focus_compose_window", args("id", "bad_id"));
  EXPECT_EQ(r.value, json::Value("That message window is closed"));

  // A minimised, shown window comes back and takes focus.
  auto& shown = ws->add("compose-x");
  shown.minimized = true;
  r = call(app, "focus_compose_window", args("id", "x"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, json::Value(nullptr));
  auto w = ws->window("compose-x");
  EXPECT_FALSE(w->minimized);
  EXPECT_TRUE(w->focused);
  EXPECT_TRUE(w->visible);

  // A hidden window stays hidden: focusing would present (show) it.
  auto& hidden = ws->add("compose-h");
  hidden.minimized = true;
  hidden.visible = false;
  r = call(app, "focus_compose_window", args("id", "h"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, json::Value(nullptr));
  w = ws->window("compose-h");
  EXPECT_FALSE(w->minimized);
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->focused);
  for (const auto& c : ws->calls()) EXPECT_NE(c, "set_focus compose-h");

  // The focus step's failure is the answer; an unminimise failure is not. A
  // failed visibility query does not hide the focus error.
  ws->fail("compose-x", "unminimize", "ignored");
  ws->fail("compose-x", "set_focus", "cannot focus");
  r = call(app, "focus_compose_window", args("id", "x"));
  EXPECT_EQ(r.value, json::Value("cannot focus"));
  // Once visibility cannot be read the window is treated as shown, so focus is still tried and its
  // error still comes back.
  ws->fail("compose-x", "is_visible", "no answer");
  r = call(app, "focus_compose_window", args("id", "x"));
  EXPECT_EQ(r.value, json::Value("cannot focus"));
}

// focus_main_window always answers null: with no main window, on success, and when every step
// fails.
TEST_F(WindowCommands, FocusMain) {
  // No main window: still null.
  EXPECT_EQ(call(app, "focus_main_window", json::Value::object()).value, json::Value(nullptr));
  auto& m = ws->add("main");
  m.minimized = true;
  m.visible = false;
  auto r = call(app, "focus_main_window", json::Value::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, json::Value(nullptr));
  auto w = ws->window("main");
  EXPECT_FALSE(w->minimized);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  EXPECT_EQ(ws->calls(), (std::vector<std::string>{"unminimize main", "show main", "set_focus main"}));
  for (const char* op : {"unminimize", "show", "set_focus"}) ws->fail("main", op, "x");
  EXPECT_EQ(call(app, "focus_main_window", json::Value::object()).value, json::Value(nullptr));
}

// Without a managed WindowSystem, bad arguments still report their decoding error first. Only
// valid arguments reach the missing-state error, and focus_main_window still answers null. Without
// a fixture, the test waits for sole ownership itself.
TEST(WindowCommandsNoShell, ArgumentsComeBeforeTheWindowSystem) {
  auto app = std::make_shared<test::TestApp>();
  auto r = call(app, "open_compose_window", json::Value::object());
  EXPECT_EQ(r.value, json::Value("invalid args `id` for command `open_compose_window`: command open_compose_window "
                                 "missing required key id"));
  r = call(app, "focus_compose_window", json::Value{{"id", 5}});
  EXPECT_EQ(r.value,
            json::Value(
                "invalid args `id` for command `focus_compose_window`: invalid type: integer `5`, expected a string"));
  r = call(app, "open_settings_window", args("tab", "ai"));
  EXPECT_EQ(r.value, json::Value("state not managed for field `windows` on command `open_settings_window`. You must "
                                 "call `.manage()` before using this command"));
  EXPECT_EQ(call(app, "focus_main_window", json::Value::object()).value, json::Value(nullptr));
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv::windows
