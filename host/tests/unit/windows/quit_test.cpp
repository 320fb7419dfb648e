#include <fribidi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "windows/quit.hpp"

namespace qv::windows {
namespace {

// Each case plays a quit over compose windows "a" and "b" as a list of
// events; `ends` names the event after which the application may end
// (-1: never within the case).
struct Event {
  enum Kind { Gone, Hold, Saving, Sending, Stay, Bound } kind;
  const char* label = "";
};

bool play(QuitTracker& q, const Event& e, AtBound* at_bound = nullptr) {
  switch (e.kind) {
    case Event::Gone:
      return q.window_gone(e.label);
    case Event::Hold:
      q.report(e.label, QuitStep::Hold);
      return false;
    case Event::Saving:
      q.report(e.label, QuitStep::Saving);
      return false;
    case Event::Sending:
      q.report(e.label, QuitStep::Sending);
      return false;
    case Event::Stay:
      q.report(e.label, QuitStep::Stay);
      return false;
    case Event::Bound: {
      AtBound a = q.bound_passed();
      if (at_bound) *at_bound = a;
      return a == AtBound::End;
    }
  }
  return false;
}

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
      {"a save under way: the bound does not end it",
       {{Event::Saving, "a"}, {Event::Gone, "b"}, {Event::Bound}, {Event::Bound}, {Event::Gone, "a"}},
       4},
      {"a send under way: the bound does not end it",
       {{Event::Sending, "a"}, {Event::Bound}, {Event::Gone, "b"}, {Event::Gone, "a"}},
       3},
      {"a save that ends in the question, answered by keeping the window",
       {{Event::Saving, "a"}, {Event::Gone, "b"}, {Event::Bound}, {Event::Hold, "a"}, {Event::Stay, "a"}},
       -1},
      {"a window the user keeps calls it off", {{Event::Stay, "a"}, {Event::Gone, "b"}, {Event::Bound}}, -1},
      {"keeping a window after the other went",
       {{Event::Gone, "b"}, {Event::Hold, "a"}, {Event::Stay, "a"}, {Event::Bound}},
       -1},
      {"a failed send keeps its window",
       {{Event::Sending, "a"}, {Event::Gone, "b"}, {Event::Stay, "a"}, {Event::Bound}},
       -1},
      {"a report from a window not asked changes nothing",
       {{Event::Stay, "settings"}, {Event::Saving, "main"}, {Event::Gone, "a"}, {Event::Gone, "b"}},
       3},
      {"another window going changes nothing", {{Event::Gone, "main"}, {Event::Gone, "a"}}, -1},
  };
  for (const auto& c : cases) {
    QuitTracker q;
    EXPECT_FALSE(q.begin({"a", "b"})) << c.what;
    int ended = -1;
    for (size_t i = 0; i < c.events.size(); ++i)
      if (play(q, c.events[i]) && ended < 0) ended = int(i);
    EXPECT_EQ(ended, c.ends) << c.what;
  }
}

// What the quit does when its bound passes: a save or send still running
// is the person's to decide; a window that asks its own question, or a
// Delete Draft, is waited for; nothing held ends the quit.
TEST(QuitTracker, AtTheBoundAsksAboutEverySaveOrSendStillRunning) {
  struct Case {
    const char* what;
    std::vector<Event> before;
    AtBound at_bound;
    std::vector<Running> asked;
  };
  const Case cases[] = {
      {"nothing reported", {}, AtBound::End, {}},
      {"both went", {{Event::Gone, "a"}, {Event::Gone, "b"}}, AtBound::End, {}},
      {"a save held by a slow server", {{Event::Saving, "a"}}, AtBound::Ask, {{"a", QuitStep::Saving}}},
      {"a send held after its data", {{Event::Sending, "b"}}, AtBound::Ask, {{"b", QuitStep::Sending}}},
      {"one saves, one sends",
       {{Event::Sending, "b"}, {Event::Saving, "a"}},
       AtBound::Ask,
       {{"a", QuitStep::Saving}, {"b", QuitStep::Sending}}},
      {"the person answers a window's own question", {{Event::Hold, "a"}}, AtBound::Wait, {}},
      {"one asks, one saves", {{Event::Hold, "a"}, {Event::Saving, "b"}}, AtBound::Ask, {{"b", QuitStep::Saving}}},
      {"a save that moved on to the question", {{Event::Saving, "a"}, {Event::Hold, "a"}}, AtBound::Wait, {}},
      {"a send followed by the save of a kept draft",
       {{Event::Sending, "a"}, {Event::Saving, "a"}},
       AtBound::Ask,
       {{"a", QuitStep::Saving}}},
      {"the saving window went", {{Event::Saving, "a"}, {Event::Gone, "a"}}, AtBound::End, {}},
  };
  for (const auto& c : cases) {
    QuitTracker q;
    q.begin({"a", "b"});
    for (const auto& e : c.before) play(q, e);
    AtBound a{};
    play(q, {Event::Bound}, &a);
    EXPECT_EQ(a, c.at_bound) << c.what;
    EXPECT_EQ(q.running(), c.asked) << c.what;
  }
}

TEST(QuitTracker, ThePersonDecidesAtTheBound) {
  // Quit Now: the application ends with the save running, as chosen.
  QuitTracker q;
  q.begin({"a"});
  q.report("a", QuitStep::Saving);
  EXPECT_EQ(q.bound_passed(), AtBound::Ask);
  EXPECT_TRUE(q.end_anyway());
  // Keep Waiting: asked again at the next bound while the save runs; the
  // application ends once the window went.
  QuitTracker w;
  w.begin({"a"});
  w.report("a", QuitStep::Saving);
  EXPECT_EQ(w.bound_passed(), AtBound::Ask);
  EXPECT_EQ(w.bound_passed(), AtBound::Ask);
  EXPECT_TRUE(w.window_gone("a"));
  // A quit called off meanwhile leaves nothing to end.
  QuitTracker off;
  off.begin({"a"});
  off.report("a", QuitStep::Sending);
  off.report("a", QuitStep::Stay);
  EXPECT_FALSE(off.end_anyway());
  EXPECT_EQ(off.bound_passed(), AtBound::Wait);
}

// A page that ends during the quit (a terminal's Ctrl+C reaches the web
// process too) is asked again once it listens; what it said before no
// longer holds.
TEST(QuitTracker, APageThatComesBackIsAskedAgain) {
  struct Case {
    const char* what;
    std::vector<const char*> ended;  // pages that ended, in turn
    const char* listens;
    bool asked_again;
  };
  const Case cases[] = {
      {"a waiting window's page came back", {"a"}, "a", true},
      {"a page that did not end listens again", {}, "a", false},
      {"another window's page", {"a"}, "b", false},
      {"a window not asked in the quit", {"main"}, "main", false},
  };
  for (const auto& c : cases) {
    QuitTracker q;
    q.begin({"a", "b"});
    q.report("a", QuitStep::Saving);
    for (const char* e : c.ended) q.page_ended(e);
    EXPECT_EQ(q.page_listens(c.listens), c.asked_again) << c.what;
    EXPECT_FALSE(q.page_listens(c.listens)) << c.what << ": only once";
  }
  // The save it reported went with the page: nothing to ask about at the
  // bound, and a page that said nothing since is not waited for.
  QuitTracker q;
  q.begin({"a"});
  q.report("a", QuitStep::Saving);
  q.page_ended("a");
  EXPECT_TRUE(q.running().empty());
  EXPECT_EQ(q.bound_passed(), AtBound::End);
  // Ended, came back, and saving again: asked about.
  QuitTracker r;
  r.begin({"a"});
  r.page_ended("a");
  EXPECT_TRUE(r.page_listens("a"));
  r.report("a", QuitStep::Saving);
  EXPECT_EQ(r.bound_passed(), AtBound::Ask);
}

// The quit goes by the host's record of each window, whatever its page
// does: a page that crashed or reloads is waited for while the host holds
// typed text or runs a save or send, and asked once it listens again; a
// step the host runs for a silent page is asked about at the bound; a
// window opened during the quit joins it and is asked once the others are
// done. Each case plays events after `begin_with` over its windows.
TEST(QuitTracker, GoesByTheHostsRecordOfEachWindow) {
  using P = WindowRecord::Page;
  struct Step {
    enum Kind { Listens, Ended, Gone, Saving, Bound, Join, Due } kind;
    const char* label = "";
  };
  struct Case {
    const char* what;
    std::vector<WindowRecord> windows;
    bool ends_at_once;
    std::vector<Step> steps;
    // Per step: whether the app may end after it; for Listens whether the
    // page is asked; for Due the labels asked, joined by ",".
    std::vector<std::string> expect;
    std::vector<Running> running = {};  // at the last Bound
  };
  const WindowRecord typed{.label = "a", .page = P::Coming, .unsaved = true};
  const WindowRecord sending{.label = "a", .page = P::Coming, .sending = true};
  const Case cases[] = {
      {"a page that listens, as before", {{.label = "a"}}, false, {{Step::Gone, "a"}}, {"end"}},
      {"typed text kept for a crashed page: waited for, asked once it listens",
       {typed},
       false,
       {{Step::Listens, "a"}, {Step::Listens, "a"}, {Step::Gone, "a"}},
       {"asked", "-", "end"}},
      {"a loading page that holds nothing is not waited for", {{.label = "a", .page = P::Coming}}, true, {}, {}},
      {"a page that gave up, loaded once more and gave up again, is not waited for",
       {{.label = "a", .page = P::GoneAgain, .unsaved = true}},
       true,
       {},
       {}},
      {"a send the host runs for a crashed page is asked about at the bound",
       {sending},
       false,
       {{Step::Bound}},
       {"-"},
       {{"a", QuitStep::Sending}}},
      {"the page came back and says it saves: its own word counts",
       {sending},
       false,
       {{Step::Listens, "a"}, {Step::Saving, "a"}, {Step::Bound}},
       {"asked", "-", "-"},
       {{"a", QuitStep::Saving}}},
      {"the settings window's pending saves", {{.label = "settings"}}, false, {{Step::Gone, "settings"}}, {"end"}},
      {"a window opened during the quit is asked once the others went",
       {{.label = "a"}},
       false,
       {{Step::Join, "b"}, {Step::Listens, "b"}, {Step::Due}, {Step::Gone, "a"}, {Step::Due}, {Step::Gone, "b"}},
       {"-", "-", "", "-", "b", "end"}},
      {"one that joined before its page listens is asked when it does",
       {{.label = "a"}},
       false,
       {{Step::Join, "b"}, {Step::Gone, "a"}, {Step::Due}, {Step::Listens, "b"}, {Step::Gone, "b"}},
       {"-", "-", "", "asked", "end"}},
      {"a joined window is asked, not dropped, when the bound passes",
       {{.label = "a"}},
       false,
       {{Step::Join, "b"}, {Step::Listens, "b"}, {Step::Bound}, {Step::Due}, {Step::Bound}},
       {"-", "-", "-", "b", "end"}},
      {"a joined window waits while another still saves",
       {{.label = "a"}},
       false,
       {{Step::Join, "b"},
        {Step::Listens, "b"},
        {Step::Saving, "a"},
        {Step::Bound},
        {Step::Due},
        {Step::Gone, "a"},
        {Step::Due}},
       {"-", "-", "-", "-", "", "-", "b"},
       {{"a", QuitStep::Saving}}},
  };
  for (const auto& c : cases) {
    QuitTracker q;
    EXPECT_EQ(q.begin_with(c.windows), c.ends_at_once) << c.what;
    ASSERT_EQ(c.steps.size(), c.expect.size()) << c.what;
    std::vector<WindowRecord> now = c.windows;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const auto& e = c.steps[i];
      std::string got = "-";
      switch (e.kind) {
        case Step::Listens:
          if (q.page_listens(e.label)) got = "asked";
          break;
        case Step::Ended:
          q.page_ended(e.label);
          break;
        case Step::Gone:
          if (q.window_gone(e.label)) got = "end";
          break;
        case Step::Saving:
          q.report(e.label, QuitStep::Saving);
          break;
        case Step::Bound:
          if (q.bound_passed(now) == AtBound::End) got = "end";
          EXPECT_EQ(q.running(now), c.running) << c.what;
          break;
        case Step::Join:
          q.join(e.label);
          break;
        case Step::Due: {
          got = "";
          if (auto due = q.take_due())
            for (const auto& l : *due) got += (got.empty() ? "" : ",") + l;
          break;
        }
      }
      EXPECT_EQ(got, c.expect[i]) << c.what << ", step " << i;
    }
  }
}

// A close request goes by the same record.
TEST(QuitTracker, ACloseGoesByTheHostsRecord) {
  using P = WindowRecord::Page;
  struct Case {
    const char* what;
    WindowRecord r;
    OnClose does;
  };
  const Case cases[] = {
      {"the page listens", {.page = P::Listens, .unsaved = true}, OnClose::AskPage},
      {"nothing kept, no listener", {.page = P::Coming}, OnClose::Close},
      {"typed text, the page coming back after a crash", {.page = P::Coming, .unsaved = true}, OnClose::WaitPage},
      {"a send running, the page coming back", {.page = P::Coming, .sending = true}, OnClose::WaitPage},
      {"a save running, the page coming back", {.page = P::Coming, .saving = true}, OnClose::WaitPage},
      {"typed text, the page gave up", {.page = P::Gone, .unsaved = true}, OnClose::LoadPage},
      {"nothing kept, the page gave up", {.page = P::Gone, .has_draft = true}, OnClose::Close},
      {"loaded once more and gave up again", {.page = P::GoneAgain, .unsaved = true}, OnClose::Close},
  };
  for (const auto& c : cases) EXPECT_EQ(on_close(c.r), c.does) << c.what;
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
  struct Case {
    const char* text;
    bool ok;
    QuitStep step;
  };
  const Case cases[] = {
      {"hold", true, QuitStep::Hold},
      {"saving", true, QuitStep::Saving},
      {"sending", true, QuitStep::Sending},
      {"stay", true, QuitStep::Stay},
      {"Stay", false, {}},
      {"", false, {}},
      {"saving ", false, {}},
  };
  for (const auto& c : cases) {
    QuitStep s{};
    EXPECT_EQ(parse_quit_step(c.text, s), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(s, c.step) << c.text;
  }
}

TEST(QuitTracker, ReadsItsBoundFromTheSetting) {
  struct Case {
    const char* setting;
    std::chrono::milliseconds bound;
  };
  const Case cases[] = {
      {nullptr, kQuitBound},
      {"8000", std::chrono::milliseconds(8000)},
      {"1", std::chrono::milliseconds(1)},
      {"", kQuitBound},
      {"0", kQuitBound},
      {"-5", kQuitBound},
      {"8s", kQuitBound},
      {" 8000", kQuitBound},
      {"99999999999999999999", kQuitBound},
  };
  for (const auto& c : cases) EXPECT_EQ(quit_bound(c.setting), c.bound) << (c.setting ? c.setting : "(none)");
}

// The question names each window by its title and says what quitting now
// would leave behind.
TEST(QuitQuestion, NamesEachWindowAndWhatItWouldLose) {
  struct Case {
    const char* what;
    std::vector<QuestionWindow> windows;
    const char* heading;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {"a save",
       {{"Plans for Friday", QuitStep::Saving}},
       "Quit while a draft is still being saved?",
       {"“Plans for Friday”", "what was typed since its last save is lost"}},
      {"a send",
       {{"Invoice", QuitStep::Sending}},
       "Quit while a message is still being sent?",
       {"“Invoice”", "may have gone", "its draft stays in Drafts"}},
      {"both",
       {{"Plans", QuitStep::Saving}, {"Invoice", QuitStep::Sending}},
       "Quit while messages are still being saved or sent?",
       {"“Plans”", "“Invoice”", "since its last save", "may have gone"}},
      {"a window without a title",
       {{"", QuitStep::Saving}},
       "Quit while a draft is still being saved?",
       {"“New Message”"}},
      // What it says of a draft is what the server holds.
      {"a send before any draft was saved",
       {{"Invoice", QuitStep::Sending, false}},
       "Quit while a message is still being sent?",
       {"may have gone", "No draft of it was saved", "its text is lost"}},
      {"a first save",
       {{"Plans", QuitStep::Saving, false}},
       "Quit while a draft is still being saved?",
       {"its text is lost", "no draft of it is in Drafts yet"}},
  };
  for (const auto& c : cases) {
    QuitQuestion q = quit_question(c.windows);
    EXPECT_EQ(q.heading, c.heading) << c.what;
    for (const char* s : c.says) EXPECT_NE(q.detail.find(s), std::string::npos) << c.what << ": " << s;
    for (const auto& w : c.windows)
      if (!w.has_draft) EXPECT_EQ(q.detail.find("stays in Drafts"), std::string::npos) << c.what;
    EXPECT_EQ(q.keep, "Keep Waiting") << c.what;
    EXPECT_EQ(q.quit, "Quit Now") << c.what;
  }
}

// The characters of each line of `text` in the order they are drawn, left
// to right, read by FriBidi with each paragraph's direction taken from its
// text, as GTK's labels take it; direction controls draw nothing.
std::string drawn(const std::string& text) {
  std::string out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    std::vector<FriBidiChar> logical(line.size() + 1), visual(line.size() + 1);
    const FriBidiStrIndex n =
        fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, line.data(), FriBidiStrIndex(line.size()), logical.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    fribidi_log2vis(logical.data(), n, &base, visual.data(), nullptr, nullptr, nullptr);
    std::vector<FriBidiChar> shown;
    for (FriBidiStrIndex i = 0; i < n; ++i)
      if (!(visual[i] >= 0x202A && visual[i] <= 0x202E) && !(visual[i] >= 0x2066 && visual[i] <= 0x2069))
        shown.push_back(visual[i]);
    std::string utf8(shown.size() * 4 + 1, '\0');
    utf8.resize(size_t(
        fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, shown.data(), FriBidiStrIndex(shown.size()), utf8.data())));
    out += utf8;
    if (end == text.size()) break;
    out += '\n';
    from = end + 1;
  }
  return out;
}

// A window's title inside the question reads as the question's words in
// order with the title drawn as it draws alone, whatever the title holds:
// a right-to-left title sets no paragraph right to left, and an override
// the subject leaves open ends with it.
TEST(QuitQuestion, ATitleDrawsInsideTheQuestionAsItDrawsAlone) {
  const std::string slot = "\xEE\x80\x80";  // U+E000: one left-to-right letter where the title goes
  const char* titles[] = {
      "Plans for Friday",
      "\xD7\xAA\xD7\x95\xD7\x9B\xD7\xA0\xD7\x99\xD7\x95\xD7\xAA 2026",  // Hebrew, then digits
      "\xE2\x80\xAERe: what you typed",                                 // U+202E left open
      "\xE2\xA0\x80\xE2\xA0\x80\xE2\xA0\x80",                           // U+2800 three times
  };
  for (auto step : {QuitStep::Saving, QuitStep::Sending})
    for (const char* title : titles) {
      for (bool draft : {true, false}) {
        const std::string with = quit_question({{title, step, draft}, {"Invoice", QuitStep::Saving}}).detail;
        std::string want = drawn(quit_question({{slot, step, draft}, {"Invoice", QuitStep::Saving}}).detail);
        want.replace(want.find(slot), slot.size(), drawn(title));
        EXPECT_EQ(drawn(with), want) << title;
      }
    }
}

}  // namespace
}  // namespace qv::windows
