#include <gtest/gtest.h>

#include <functional>

#include "windows/quit.hpp"

namespace qv::windows {
namespace {

// Each case plays a quit over compose windows "a" and "b" as a list of
// events; `ends` names the event after which the application may end
// (-1: never within the case).
struct Event {
  enum Kind { Gone, Hold, Stay, Bound } kind;
  const char* label = "";
};

TEST(QuitTracker, EndsOnlyWhenNoWindowIsLeftToSave) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    int ends;
  };
  const Case cases[] = {
      {"both close", {{Event::Gone, "a"}, {Event::Gone, "b"}}, 1},
      {"one left open at the bound", {{Event::Gone, "a"}, {Event::Bound}}, 1},
      {"a window holds: the bound waits for it",
       {{Event::Hold, "a"}, {Event::Gone, "b"}, {Event::Bound}, {Event::Gone, "a"}},
       3},
      {"hold, then the bound, then the held one goes while the other hangs",
       {{Event::Hold, "a"}, {Event::Bound}, {Event::Gone, "a"}},
       2},
      {"a window the user keeps calls it off", {{Event::Stay, "a"}, {Event::Gone, "b"}, {Event::Bound}}, -1},
      {"keeping a window after the other went",
       {{Event::Gone, "b"}, {Event::Hold, "a"}, {Event::Stay, "a"}, {Event::Bound}},
       -1},
      {"a report from a window not asked changes nothing",
       {{Event::Stay, "settings"}, {Event::Gone, "a"}, {Event::Gone, "b"}},
       2},
      {"another window going changes nothing", {{Event::Gone, "main"}, {Event::Gone, "a"}}, -1},
  };
  for (const auto& c : cases) {
    QuitTracker q;
    EXPECT_FALSE(q.begin({"a", "b"})) << c.what;
    int ended = -1;
    for (size_t i = 0; i < c.events.size(); ++i) {
      const Event& e = c.events[i];
      bool may_end = false;
      switch (e.kind) {
        case Event::Gone:
          may_end = q.window_gone(e.label);
          break;
        case Event::Hold:
          q.report(e.label, QuitStep::Hold);
          break;
        case Event::Stay:
          q.report(e.label, QuitStep::Stay);
          break;
        case Event::Bound:
          may_end = q.bound_passed();
          break;
      }
      if (may_end && ended < 0) ended = int(i);
    }
    EXPECT_EQ(ended, c.ends) << c.what;
  }
}

TEST(QuitTracker, NothingToWaitForEndsAtOnce) {
  QuitTracker q;
  EXPECT_TRUE(q.begin({}));
}

TEST(QuitTracker, AQuitCalledOffCanStartAgain) {
  QuitTracker q;
  EXPECT_FALSE(q.begin({"a"}));
  EXPECT_FALSE(q.begin({"a"}));  // under way: a second Ctrl+Q changes nothing
  q.report("a", QuitStep::Stay);
  EXPECT_FALSE(q.active());
  EXPECT_FALSE(q.window_gone("a"));  // the user closed it later: no quit
  EXPECT_FALSE(q.begin({"b"}));
  EXPECT_TRUE(q.window_gone("b"));
}

TEST(QuitTracker, ReadsSteps) {
  QuitStep s{};
  EXPECT_TRUE(parse_quit_step("hold", s));
  EXPECT_EQ(s, QuitStep::Hold);
  EXPECT_TRUE(parse_quit_step("stay", s));
  EXPECT_EQ(s, QuitStep::Stay);
  EXPECT_FALSE(parse_quit_step("Stay", s));
  EXPECT_FALSE(parse_quit_step("", s));
}

}  // namespace
}  // namespace qv::windows
