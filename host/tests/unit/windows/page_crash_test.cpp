#include <gtest/gtest.h>

#include "windows/page_crash.hpp"

namespace qv::windows {
namespace {

using namespace std::chrono_literals;

TEST(PageCrashGuard, ReloadsUnlessThePageEndedSoonAfterItsLastReload) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> ends;  // since the start
    std::vector<PageCrashStep> steps;
  };
  const auto R = PageCrashStep::reload, G = PageCrashStep::give_up;
  const Case cases[] = {
      {"a first end reloads", {0s}, {R}},
      {"two ends far apart both reload", {0s, 60s}, {R, R}},
      {"an end soon after the reload gives up", {0s, 3s}, {R, G}},
      {"just inside the bound still gives up", {0s, kPageCrashRepeat - 1s}, {R, G}},
      {"at the bound it reloads again", {0s, kPageCrashRepeat}, {R, R}},
      // Giving up is no reload: the bound still counts from the last one.
      {"after giving up, a later end reloads", {0s, 2s, 40s}, {R, G, R}},
  };
  for (const auto& c : cases) {
    PageCrashGuard guard;
    const auto t0 = PageCrashGuard::Clock::time_point{} + 1000h;
    std::vector<PageCrashStep> got;
    for (auto at : c.ends) got.push_back(guard.ended(t0 + at));
    EXPECT_EQ(got, c.steps) << c.what;
  }
}

// The note says what the server holds of the message, and whether the app
// still keeps typed text that a close will save.
TEST(PageCrashText, SaysWhatTheServerHolds) {
  struct Case {
    const char* what;
    bool compose;
    CrashNoteFacts facts;
    std::vector<const char*> says;
    std::vector<const char*> never;
  };
  const Case cases[] = {
      {"a saved draft, nothing since", true, {.has_draft = true}, {"as last saved is in the Drafts folder"}, {"kept"}},
      {"typed, never saved",
       true,
       {.unsaved = true},
       {"No draft of this message is in the Drafts folder", "close this window and it starts once more"},
       {"as last saved is in the Drafts"}},
      {"a draft, and text typed since",
       true,
       {.has_draft = true, .unsaved = true},
       {"as last saved is in the Drafts folder", "kept what was typed since"},
       {}},
      {"nothing at all", true, {}, {"No draft of this message was saved"}, {"as last saved"}},
      // What the host knows of a send comes first: a draft left of a message
      // that went, or may have, must not be sent again without a word.
      {"the send went, its draft removed",
       true,
       {.sent = true},
       {"The message was sent"},
       {"open the draft", "Drafts folder"}},
      {"the send went, its draft not removed",
       true,
       {.has_draft = true, .sent = true},
       {"The message was sent", "rather than send it again"},
       {"open the draft"}},
      {"the send still runs",
       true,
       {.has_draft = true, .sending = true},
       {"still being sent", "says when it has gone"},
       {"open the draft"}},
      {"the send may have gone",
       true,
       {.has_draft = true, .may_have_sent = true},
       {"may have been sent already", "look in Sent", "asks first"},
       {"open the draft from there"}},
      {"the send may have gone, text typed since",
       true,
       {.has_draft = true, .unsaved = true, .may_have_sent = true},
       {"may have been sent already", "kept what was typed since"},
       {}},
      {"the main window", false, {}, {"Quit Quorvane"}, {"Drafts"}},
  };
  for (const auto& c : cases) {
    const auto text = page_crash_text(c.compose, c.facts);
    for (const char* s : c.says) EXPECT_NE(text.find(s), std::string::npos) << c.what << ": " << s;
    for (const char* s : c.never) EXPECT_EQ(text.find(s), std::string::npos) << c.what << ": " << s;
  }
}

}  // namespace
}  // namespace qv::windows
