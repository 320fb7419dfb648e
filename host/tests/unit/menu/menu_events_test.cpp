#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "menu/menu_events.hpp"
#include "menu/menu_model.hpp"
#include "support/fake_window_system.hpp"
#include "support/test_app.hpp"
#include "windows/windows.hpp"
#include "windows/zoom.hpp"

namespace qv::menu {
namespace {

using K = MenuRoute::Kind;

// Copy and Cut act only on what the focused page's editor has selected.
TEST(MenuRouting, EditItemsActOnASelectionOnly) {
  struct Case {
    Predefined item;
    bool selected, editable;
    bool acts;
  };
  const Case cases[] = {
      {Predefined::Copy, false, false, false},  // nothing selected
      {Predefined::Cut, false, false, false},
      {Predefined::Copy, false, true, false},  // a caret in a field (the engine calls Copy available)
      {Predefined::Cut, false, true, false},
      {Predefined::Copy, true, false, true},  // text of a message selected
      {Predefined::Cut, true, false, false},  // ... which cannot be cut
      {Predefined::Copy, true, true, true},   // text of a field selected
      {Predefined::Cut, true, true, true},
      {Predefined::Paste, false, false, true},
      {Predefined::Undo, false, false, true},
      {Predefined::Redo, false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(edit_item_acts(c.item, c.selected, c.editable), c.acts) << int(c.item) << " " << c.selected << c.editable;
}

TEST(MenuRouting, Table) {
  struct Case {
    std::string id;
    std::optional<std::string> focused;
    MenuRoute want;
  };
  const Case cases[] = {
      {"zoom-in", std::nullopt, {K::Zoom, 1, {}}},
      {"zoom-out", "compose-a", {K::Zoom, -1, {}}},
      {"zoom-reset", std::nullopt, {K::Zoom, 0, {}}},
      {"select-all", "compose-a", {K::ComposeMenu, 0, "compose-a"}},
      {"paste-match-style", "settings", {K::ComposeMenu, 0, "settings"}},
      {"select-all", std::nullopt, {K::MainMenu, 0, {}}},
      {"select-all", "main", {K::MainMenu, 0, {}}},
      {"new-message", "compose-a", {K::MainMenu, 0, {}}},
      {"Select-All", "compose-a", {K::MainMenu, 0, {}}},
      {"zoom-in ", std::nullopt, {K::MainMenu, 0, {}}},
      {"about", std::nullopt, {K::MainMenu, 0, {}}},
  };
  for (const auto& c : cases) {
    auto f = c.focused ? std::optional<std::string_view>(*c.focused) : std::nullopt;
    EXPECT_EQ(route_menu_event(c.id, f), c.want) << c.id;
  }
}

void walk(const std::vector<MenuItem>& items, const std::function<void(const MenuItem&)>& fn) {
  for (const auto& m : items) {
    fn(m);
    walk(m.children, fn);
  }
}

// Every accelerator of the menu, in each kind of window: a compose or
// settings window binds only those of items acting in it, so that keys such
// as Ctrl+Shift+U (a Unicode character), Ctrl+Shift+A or Ctrl+Alt+2 reach
// its web view and never act on the main window's messages.
TEST(MenuAccelerators, EachWindowBindsOnlyWhatActsInIt) {
  const std::set<std::string> own = {"", "paste-match-style", "select-all", "zoom-in", "zoom-out", "zoom-reset"};
  int seen = 0;
  walk(menu_bar(), [&](const MenuItem& m) {
    if (!m.accelerator && m.kind != ItemKind::Predefined) return;
    ++seen;
    for (const char* label : {"main", "compose-3f1c2a9e-0b7d-4c55-9a53-0d6b2f3e1a10", "settings"}) {
      bool want = std::string_view(label) == "main" || own.count(m.id) > 0;
      EXPECT_EQ(binds_accelerator(label, m.id), want) << label << " " << m.label;
    }
  });
  EXPECT_EQ(seen, 37);
}

// A key pressed in a window: while a text field of the main window has the
// focus, the page (the field and its input method) takes it before any
// accelerator, so Ctrl+Shift+U in the search field starts a Unicode
// character and marks nothing unread; an accelerator acts only on a key the
// page left. Elsewhere in the main window, and in a compose or settings
// window (which binds only what acts in it), GTK's order holds.
TEST(MenuAccelerators, TextFocusOfTheMainWindowGetsTheKeysFirst) {
  struct Case {
    const char* label;
    const char* id;  // the item whose accelerator the key is
    bool text_focus;
    bool bound;
    bool page_first;
  };
  const char* compose = "compose-3f1c2a9e-0b7d-4c55-9a53-0d6b2f3e1a10";
  const Case cases[] = {
      {"main", "mark-unread", true, true, true},    // Ctrl+Shift+U: the input method's Unicode character
      {"main", "mark-unread", false, true, false},  // on the list: Mark as Unread
      {"main", "archive", true, true, true},        // Ctrl+Shift+A: the field's "select none"
      {"main", "archive", false, true, false},      // on the list: Archive, before the view's own binding
      {"main", "select-all", true, true, true},     // Ctrl+A: the field's own text
      {"main", "", true, true, true},               // Ctrl+Z: the field's undo
      {"main", "reply", true, true, true},          // Ctrl+R: left by the field, so the accelerator acts
      {compose, "mark-unread", true, false, false},
      {compose, "select-all", true, true, false},
      {"settings", "paste-match-style", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binds_accelerator(c.label, c.id), c.bound) << c.label << " " << c.id;
    EXPECT_EQ(page_keys_first(c.label, c.text_focus), c.page_first) << c.label << " " << c.id << " " << c.text_focus;
  }
}

class MenuEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ws = std::make_shared<test::FakeWindowSystem>();
    app->states().manage<windows::WindowSystem>(ws);
    ASSERT_TRUE(build_menu(*app));
    ws->add("main").minimized = true;
    ws->add("compose-a");
    ws->add("settings");
  }
  void focus(const std::string& label) { ASSERT_TRUE(ws->set_focus(label)); }
  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<test::FakeWindowSystem> ws;
};

TEST_F(MenuEvents, EditorItemsGoToTheFocusedEditor) {
  focus("compose-a");
  handle_menu_event(*app, "select-all");
  focus("settings");
  handle_menu_event(*app, "paste-match-style");
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].target, "compose-a");
  EXPECT_EQ(ev[0].event, "compose-menu");
  EXPECT_EQ(ev[0].payload, json::Value("select-all"));
  EXPECT_EQ(ev[1].target, "settings");
  EXPECT_EQ(ev[1].payload, json::Value("paste-match-style"));
  EXPECT_TRUE(ws->window("main")->minimized);  // main neither shown nor told
}

TEST_F(MenuEvents, EditorItemWithMainFocusedGoesToMain) {
  focus("main");
  ws->window("main");
  handle_menu_event(*app, "select-all");
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].target, "main");
  EXPECT_EQ(ev[0].event, "menu");
  EXPECT_EQ(ev[0].payload, json::Value("select-all"));
}

TEST_F(MenuEvents, FailedFocusQueryIsSkipped) {
  focus("compose-a");
  ws->fail("compose-a", "is_focused", "gone");
  handle_menu_event(*app, "select-all");
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, "menu");
  // The main window is never asked: it is no editor.
  for (const auto& c : ws->calls()) EXPECT_NE(c, "is_focused main");
}

TEST_F(MenuEvents, OtherItemsShowMainAndSendMenu) {
  focus("compose-a");
  for (const char* id : {"about", "check-updates", "settings", "accounts", "new-message", "go-inbox"}) {
    handle_menu_event(*app, id);
  }
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 6u);
  for (const auto& e : ev) {
    EXPECT_EQ(e.target, "main");
    EXPECT_EQ(e.event, "menu");
  }
  EXPECT_EQ(ev[4].payload, json::Value("new-message"));
  auto m = ws->window("main");
  EXPECT_FALSE(m->minimized);
  EXPECT_TRUE(m->focused);
  EXPECT_EQ(ws->labels().size(), 3u);  // no window opened by the host
}

// An accelerator reaches the main window's page apart from a choice made
// in the menu: there it is a message key. Where an item goes stays the same.
TEST_F(MenuEvents, AnAcceleratorIsToldApartFromAChoiceInTheMenu) {
  focus("main");
  handle_menu_event(*app, "archive", Chosen::ByAccelerator);
  handle_menu_event(*app, "archive", Chosen::FromMenu);
  handle_menu_event(*app, "archive");
  focus("compose-a");
  handle_menu_event(*app, "select-all", Chosen::ByAccelerator);
  handle_menu_event(*app, "zoom-in", Chosen::ByAccelerator);
  auto ev = app->events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].event, "menu-key");
  EXPECT_EQ(ev[0].payload, json::Value("archive"));
  EXPECT_EQ(ev[1].event, "menu");
  EXPECT_EQ(ev[2].event, "menu");
  EXPECT_EQ(ev[3].target, "compose-a");
  EXPECT_EQ(ev[3].event, "compose-menu");
  EXPECT_DOUBLE_EQ(app->state<Zoom>()->level(), 1.1);
}

TEST_F(MenuEvents, ZoomItemsStayInTheHost) {
  handle_menu_event(*app, "zoom-in");
  handle_menu_event(*app, "zoom-in");
  handle_menu_event(*app, "zoom-out");
  EXPECT_TRUE(app->events().empty());
  EXPECT_DOUBLE_EQ(app->state<Zoom>()->level(), 1.1);
  for (const char* l : {"main", "compose-a", "settings"}) EXPECT_EQ(ws->window(l)->zoom, 1.1) << l;
}

}  // namespace
}  // namespace qv::menu
