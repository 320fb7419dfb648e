/*
 * Drives the update_menu_state command through test::call and reads the enabled and checked flags
 * back from the MenuHandles model that build_menu registered. state builds a complete argument,
 * with the system theme and the light reader available by default, and the tables vary the
 * selection count, the theme and malformed arguments. A good update answers null. A malformed one
 * answers an error text and leaves the menu unchanged. The command also answers null before any
 * menu exists, and the last test drives the model's listeners directly.
 */
#include <gtest/gtest.h>

#include "menu/menu_events.hpp"
#include "menu/menu_model.hpp"
#include "menu/menu_state.hpp"
#include "support/test_app.hpp"

namespace qv::menu {
namespace {

using test::call;

// Fields in the order the array form must follow: sidebar, unreadOnly, threading, theme,
// lightReader, lightReaderAvailable, selection.
json::Value state(uint32_t selection, const std::string& theme = "system", bool light_available = true) {
  return json::Value{{"sidebar", true},       {"unreadOnly", false},  {"threading", false},
                     {"theme", theme},        {"lightReader", false}, {"lightReaderAvailable", light_available},
                     {"selection", selection}};
}

class MenuStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ASSERT_TRUE(build_menu(*app));
    h = app->state<MenuHandles>();
  }
  bool enabled(const std::string& key) { return h->model->state(key)->enabled; }
  bool checked(const std::string& key) { return h->model->state(key)->checked; }
  // Returns the answer whether or not the call succeeded, so tests compare it with null or with an
  // error text.
  json::Value update(const json::Value& s) {
    auto r = call(app, "update_menu_state", json::Value{{"state", s}});
    return r.value;
  }
  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<MenuHandles> h;
};

// A selection of 1 enables both groups and 0 disables both. Any larger count, up to the u32
// maximum 4294967295, enables only the second group. The rows return to 1 and 0 to show the
// changes reverse.
TEST_F(MenuStateTest, SelectionTable) {
  const std::vector<std::string> single = {"reply", "reply-all", "forward", "show-raw"};
  const std::vector<std::string> any = {"archive",     "delete",
                                        "mark-read",   "mark-unread",
                                        "toggle-pin",  "flag-clear",
                                        "flag-red",    "flag-orange",
                                        "flag-yellow", "flag-green",
                                        "flag-blue",   "flag-purple",
                                        "flag-gray",   std::string(kFlagMenuKey)};
  struct Case {
    uint32_t n;
    bool single_on, any_on;
  };
  for (const Case c : {Case{1, true, true}, Case{0, false, false}, Case{2, false, true}, Case{4294967295u, false, true},
                       Case{1, true, true}, Case{0, false, false}}) {
    EXPECT_EQ(update(state(c.n)), json::Value(nullptr));
    for (const auto& k : single) EXPECT_EQ(enabled(k), c.single_on) << k << " n=" << c.n;
    for (const auto& k : any) EXPECT_EQ(enabled(k), c.any_on) << k << " n=" << c.n;
  }
  // Nothing else changes.
  EXPECT_TRUE(enabled("new-message"));
  EXPECT_TRUE(enabled("zoom-in"));
}

// The theme must match exactly. Dark, a trailing space or an empty string check none of the three
// items instead of falling back to system.
TEST_F(MenuStateTest, ThemeIsExact) {
  struct Case {
    std::string theme;
    bool system, light, dark;
  };
  const Case cases[] = {{"dark", false, false, true},   {"Dark", false, false, false}, {"light", false, true, false},
                        {"system", true, false, false}, {"", false, false, false},     {"dark ", false, false, false}};
  for (const auto& c : cases) {
    update(state(0, c.theme));
    EXPECT_EQ(checked("theme-system"), c.system) << c.theme;
    EXPECT_EQ(checked("theme-light"), c.light) << c.theme;
    EXPECT_EQ(checked("theme-dark"), c.dark) << c.theme;
  }
}

// An unknown field such as extra is ignored. The array form then sets the same fields by position,
// so its final 1 re-enables reply.
TEST_F(MenuStateTest, ChecksAndLightReader) {
  json::Value s = {{"sidebar", false}, {"unreadOnly", true},  {"threading", true},
                   {"theme", "dark"},  {"lightReader", true}, {"lightReaderAvailable", false},
                   {"selection", 0},   {"extra", "ignored"}};
  EXPECT_EQ(update(s), json::Value(nullptr));
  EXPECT_FALSE(checked("toggle-sidebar"));
  EXPECT_TRUE(checked("toggle-unread-only"));
  EXPECT_TRUE(checked("toggle-threading"));
  // Disabled, but its mark still follows lightReader.
  EXPECT_FALSE(enabled("toggle-light-reader"));
  EXPECT_TRUE(checked("toggle-light-reader"));
  // The array form in declared order.
  EXPECT_EQ(update(json::parse(R"([true,false,false,"light",false,true,1])").value()), json::Value(nullptr));
  EXPECT_TRUE(checked("toggle-sidebar"));
  EXPECT_TRUE(enabled("toggle-light-reader"));
  EXPECT_TRUE(checked("theme-light"));
  EXPECT_TRUE(enabled("reply"));
}

// Each bad argument is rejected as a whole, so the menu keeps what update(state(1)) set: reply
// enabled and the system theme checked.
TEST_F(MenuStateTest, ArgumentErrorsChangeNothing) {
  update(state(1));
  struct Case {
    json::Value value;
    std::string reason;
  };
  json::Value missing = state(0);
  missing.erase("theme");
  json::Value negative = state(0);
  negative["selection"] = -1;
  json::Value fraction = state(0);
  fraction["selection"] = 1.5;
  json::Value big = state(0);
  // One past the u32 maximum that SelectionTable accepts as a count.
  big["selection"] = 4294967296ull;
  json::Value nul = state(0);
  nul["sidebar"] = nullptr;
  const Case cases[] = {
      {json::parse(R"([true,false,false,"light",false,true])").value(),
       "invalid length 6, expected struct MenuState with 7 elements"},
      {json::parse(R"([true,false,false,"light",false,true,1,2])").value(),
       "invalid length 8, expected fewer elements in array"},
      {missing, "missing field `theme`"},
      {negative, "invalid value: integer `-1`, expected u32"},
      {fraction, "invalid type: floating point `1.5`, expected u32"},
      {big, "invalid value: integer `4294967296`, expected u32"},
      {nul, "invalid type: null, expected a boolean"},
      {"dark", "invalid type: string \"dark\", expected struct MenuState"},
  };
  for (const auto& c : cases) {
    // The answer is a fixed prefix naming the argument and the command, followed by the reason.
    EXPECT_EQ(update(c.value), json::Value("invalid args `state` for command `update_menu_state`: " + c.reason));
  }
  EXPECT_TRUE(enabled("reply"));
  EXPECT_TRUE(checked("theme-system"));
}

// No build_menu here: without menu handles the call still succeeds and answers null.
TEST(MenuStateNoMenu, AnswersNullBeforeTheMenuExists) {
  auto app = std::make_shared<test::TestApp>();
  auto r = call(app, "update_menu_state", json::Value{{"state", state(1)}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, json::Value(nullptr));
}

// A listener hears only real changes. Selection 1 on a fresh model changes nothing, and selection
// 2 disables just the four single-selection items, reply first, with a state neither enabled nor
// checked. After remove_listener with the returned token, nothing more is reported.
TEST(MenuModelListeners, ReportEachRealChangeOnce) {
  auto h = make_menu_handles();
  std::vector<std::pair<std::string, ItemState>> seen;
  auto token = h->model->add_listener([&](const std::string& k, ItemState s) { seen.emplace_back(k, s); });
  set_selection_enabled(*h, 1);  // everything already enabled: no change
  EXPECT_TRUE(seen.empty());
  set_selection_enabled(*h, 2);
  EXPECT_EQ(seen.size(), 4u);  // the four single-selection items
  EXPECT_EQ(seen[0].first, "reply");
  EXPECT_EQ(seen[0].second, (ItemState{false, false}));
  h->model->remove_listener(token);
  set_selection_enabled(*h, 0);
  EXPECT_EQ(seen.size(), 4u);
  // set_checked reports false for a key the model does not hold.
  EXPECT_FALSE(h->model->set_checked("no-such-item", true));
}

}  // namespace
}  // namespace qv::menu
