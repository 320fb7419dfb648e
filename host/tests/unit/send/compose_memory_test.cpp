// What a compose window keeps in the host for a restart of its page: the
// set-up, the page's record and every attached file's content, by window
// label, until the window goes; and beside it the tally of the window's
// steps, which no write of the page changes.
#include "send/compose_memory.hpp"

#include <functional>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "providers/outgoing.hpp"
#include "send/compose_steps.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {

using send::ComposeMemory;
using send::ComposeStep;
using send::ComposeSteps;
using K = send::StepOutcome::Kind;

json::Value obj(const char* text) { return json::parse(text).value(); }

// The files a window holds, as "key=data" in key order.
std::string files_of(const ComposeMemory& m, const std::string& window) {
  auto k = m.recall(window);
  if (!k) return "none";
  std::string out;
  for (const auto& [key, data] : k->files) out += (out.empty() ? "" : " ") + key + "=" + data;
  return out;
}

TEST(ComposeMemory, KeepsTheLatestRecordAndTheListedFiles) {
  // Each step acts on "compose-a" and names what the window holds after it.
  struct Step {
    const char* name;
    std::function<bool(ComposeMemory&)> act;  // answers whether it succeeded
    bool ok;
    const char* files;
  };
  auto keep = [](const char* setup, const char* form, std::vector<std::string> keys) {
    return [=](ComposeMemory& m) {
      std::optional<json::Value> s;
      if (setup) s = obj(setup);
      return m.keep("compose-a", s, obj(form), keys).has_value();
    };
  };
  auto file = [](const char* key, std::string data) {
    return [=](ComposeMemory& m) { return m.keep_file("compose-a", key, data).has_value(); };
  };
  const Step steps[] = {
      {"a record without a set-up kept before it is refused", keep(nullptr, R"({"n":1})", {}), false, "none"},
      {"a file before the first record is held", file("f1", "AAAA"), true, "none"},
      {"the first record with its set-up", keep(R"({"s":1})", R"({"n":1})", {"f1"}), true, "f1=AAAA"},
      {"a second file", file("f2", "BBBBBBBB"), true, "f1=AAAA f2=BBBBBBBB"},
      {"two files of the same name are two keys", file("f3", "CC"), true, "f1=AAAA f2=BBBBBBBB f3=CC"},
      {"a file past the limit is refused whole", file("f4", std::string(20, 'D')), false, "f1=AAAA f2=BBBBBBBB f3=CC"},
      {"a record without f1 drops its content", keep(nullptr, R"({"n":2})", {"f2", "f3"}), true, "f2=BBBBBBBB f3=CC"},
      {"the room f1 left takes a new file", file("f5", std::string(8, 'E')), true, "f2=BBBBBBBB f3=CC f5=EEEEEEEE"},
  };
  ComposeMemory m(20);
  for (const auto& s : steps) {
    EXPECT_EQ(s.act(m), s.ok) << s.name;
    EXPECT_EQ(files_of(m, "compose-a"), s.files) << s.name;
  }
  auto k = m.recall("compose-a");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->setup, obj(R"({"s":1})")) << "the set-up stays when later records leave it out";
  EXPECT_EQ(k->form, obj(R"({"n":2})"));
  EXPECT_EQ(files_of(m, "compose-b"), "none") << "windows are kept apart";
  m.forget("compose-a");
  EXPECT_EQ(files_of(m, "compose-a"), "none");
}

// A window that went keeps nothing: a call read after it closed (a large
// file's content, a record) makes no memory under its label, and a new
// window given that label starts with none of the old bytes.
TEST(ComposeMemory, AClosedWindowsMemoryIsNeverMadeAgain) {
  struct Step {
    const char* name;
    std::function<bool(ComposeMemory&)> act;
    bool ok;
    const char* files;
  };
  auto file = [](const char* key, const char* data) {
    return [=](ComposeMemory& m) { return m.keep_file("compose-a", key, data).has_value(); };
  };
  auto keep = [](const char* setup, std::vector<std::string> keys) {
    return [=](ComposeMemory& m) {
      std::optional<json::Value> s;
      if (setup) s = obj(setup);
      return m.keep("compose-a", s, obj(R"({"n":1})"), keys).has_value();
    };
  };
  auto close = [](ComposeMemory& m) {
    m.forget("compose-a");
    return true;
  };
  const Step steps[] = {
      {"the window's first record", keep(R"({"s":1})", {"f1"}), true, ""},
      {"its file", file("f1", "AAAA"), true, "f1=AAAA"},
      {"the window goes", close, true, "none"},
      {"a file read after it went", file("f2", "BBBB"), false, "none"},
      {"a record without a set-up after it went", keep(nullptr, {"f2"}), false, "none"},
      {"a new window's first record under the label", keep(R"({"s":2})", {}), true, ""},
      {"the new window's file", file("f3", "CC"), true, "f3=CC"},
  };
  ComposeMemory m(20);
  for (const auto& s : steps) {
    EXPECT_EQ(s.act(m), s.ok) << s.name;
    EXPECT_EQ(files_of(m, "compose-a"), s.files) << s.name;
  }
  EXPECT_EQ(m.recall("compose-a")->setup, obj(R"({"s":2})"));
}

// What a page that starts again asks of its window's steps: whether the last
// of each kind runs, whether a send went, and the draft the steps left.
TEST(ComposeSteps, TheTallySaysWhatTheStepsDidAndLeft) {
  using D = std::optional<std::optional<std::string>>;
  const D none_left{std::optional<std::string>{}};
  struct Row {
    const char* name;
    std::function<void(ComposeSteps&)> act;
    bool sending, saving, sent;
    D draft;
  };
  auto begin = [](ComposeStep k) { return [k](ComposeSteps& s) { s.begin("compose-a", k); }; };
  auto ends = [](ComposeStep k, K kind, const char* text) {
    return [=](ComposeSteps& s) { s.finish("compose-a", k, s.begin("compose-a", k), {kind, text}); };
  };
  auto removed = [](const char* id) { return [=](ComposeSteps& s) { s.draft_removed("compose-a", id); }; };
  const Row rows[] = {
      {"a save runs", begin(ComposeStep::save), false, true, false, std::nullopt},
      {"a save leaves d1", ends(ComposeStep::save, K::saved, "d1"), false, false, false, D{"d1"}},
      {"a failed save leaves the draft held", ends(ComposeStep::save, K::save_failed, "NO"), false, false, false,
       D{"d1"}},
      {"a send runs", begin(ComposeStep::send), true, false, false, D{"d1"}},
      {"a failed send went nowhere", ends(ComposeStep::send, K::send_failed, "451"), false, false, false, D{"d1"}},
      {"removing another draft leaves d1", removed("d9"), false, false, false, D{"d1"}},
      {"a send goes", ends(ComposeStep::send, K::sent, ""), false, false, true, D{"d1"}},
      {"its draft removed", removed("d1"), false, false, true, none_left},
  };
  ComposeSteps steps;
  for (const auto& r : rows) {
    r.act(steps);
    auto t = steps.tally("compose-a");
    EXPECT_EQ((std::tuple{t.sending, t.saving, t.sent}), (std::tuple{r.sending, r.saving, r.sent})) << r.name;
    EXPECT_EQ(t.draft, r.draft) << r.name;
  }
  // A window that removes the draft it opened with, before any save.
  steps.draft_removed("compose-b", "d7");
  EXPECT_EQ(steps.tally("compose-b").draft, none_left);
}

TEST(ComposeSteps, TheTallyCountsBegunStepsAndKeepsTheSendDoubt) {
  ComposeSteps steps;
  auto send = [&](send::StepOutcome o) {
    steps.finish("compose-a", ComposeStep::send, steps.begin("compose-a", ComposeStep::send), std::move(o));
  };
  EXPECT_EQ(steps.tally("compose-a").sends, 0u);
  steps.begin("compose-a", ComposeStep::save);
  send({K::send_failed, providers::kMayHaveBeenSent});
  // A later send that fails plainly does not clear the doubt, nor does a
  // step still running count as ended.
  send({K::send_failed, "SMTP: temporary error (451)"});
  steps.begin("compose-a", ComposeStep::send);
  auto t = steps.tally("compose-a");
  EXPECT_EQ(t.sends, 3u);
  EXPECT_EQ(t.saves, 1u);
  EXPECT_TRUE(t.may_have_sent);
  EXPECT_FALSE(steps.tally("compose-b").may_have_sent);
  steps.forget("compose-a");
  EXPECT_EQ(steps.tally("compose-a").sends, 0u);
}

// Through the dispatcher: a page keeps its record and files, and the page
// that starts again in the same window gets them back with the tally.
TEST(ComposeStateCommands, APageGetsBackWhatItsWindowKept) {
  auto app = std::make_shared<test::TestApp>();
  app->states().manage(std::make_shared<AppState>());
  auto run = [&](const std::string& window, const std::string& name, json::Value payload) {
    auto f = test::start_call(app, window, name, std::move(payload));
    return test::answer_of(f);
  };
  EXPECT_EQ(run("compose-1", "compose_state", json::Value::object()).value, json::Value(nullptr));
  EXPECT_TRUE(run("compose-1", "keep_compose_file", obj(R"({"key":"k1","data":"QUJD"})")).ok);
  EXPECT_TRUE(run("compose-1", "keep_compose_state",
                  obj(R"({"setup":{"request":{"mode":"new"}},"form":{"subject":"A"},"fileKeys":["k1"]})"))
                  .ok);
  EXPECT_EQ(
      run("compose-1", "send_message", obj(R"({"accountId":"a","message":{"to":[],"subject":"","html":"","text":""}})"))
          .value,
      "Account not found: a");
  auto kept = run("compose-1", "compose_state", json::Value::object());
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  EXPECT_EQ(kept.value, obj(R"({"setup":{"request":{"mode":"new"}},"form":{"subject":"A"},"files":{"k1":"QUJD"},)"
                            R"("sends":1,"saves":0,"mayHaveSent":false,"sending":false,"saving":false,"sent":false})"));
  // Another window's and the main window's asks get nothing of it.
  EXPECT_EQ(run("compose-2", "compose_state", json::Value::object()).value, json::Value(nullptr));
  EXPECT_FALSE(run("main", "keep_compose_file", obj(R"({"key":"k1","data":"QUJD"})")).ok);
  auto bad = run("compose-1", "keep_compose_state", obj(R"({"form":"text","fileKeys":[]})"));
  EXPECT_FALSE(bad.ok);
  test::wait_sole_owner(app);
}

// The host's record of typed text (what a quit, a close and the crash note
// go by) is cleared only by a save that holds that text: one that began
// after the record that brought it, and ended with a draft. What a page
// writes does not clear it, since a page that started again during a save
// says it holds nothing unsaved before it knows what that save held.
TEST(ComposeHeld, TypedTextIsClearedOnlyByASaveThatHoldsIt) {
  auto app = std::make_shared<test::TestApp>();
  app->states().manage(std::make_shared<AppState>());
  auto steps = send::compose_steps(*app);
  auto record = [&](const char* window, const char* form) {
    const std::string setup = R"({"setup":{"account":{"id":"a"}},"form":)";
    auto f = test::start_call(app, window, "keep_compose_state", obj((setup + form + R"(,"fileKeys":[]})").c_str()));
    return test::answer_of(f).ok;
  };
  // Records as the page writes them: typed since its last save began; a
  // save it began holds all it typed; nothing unsaved.
  const char* typed = R"({"dirty":true,"changed":true})";
  const char* in_a_save = R"({"dirty":true,"changed":false})";
  const char* clean = R"({"dirty":false,"changed":false})";
  std::map<std::string, uint64_t> saves;
  struct Row {
    const char* name;
    std::function<void()> act;
    bool unsaved;
  };
  auto keep = [&](const char* form) { return [&, form] { EXPECT_TRUE(record("compose-a", form)); }; };
  auto begin = [&](const char* save) {
    return [&, save] { saves[save] = steps->begin("compose-a", ComposeStep::save); };
  };
  auto ends = [&](const char* save, K kind) {
    return [&, save, kind] { steps->finish("compose-a", ComposeStep::save, saves.at(save), {kind, "d1"}); };
  };
  const Row rows[] = {
      {"nothing typed", keep(clean), false},
      {"text typed", keep(typed), true},
      {"the page begins a save with it", keep(in_a_save), true},
      {"the save reaches the host", begin("s1"), true},
      {"a sentence typed while it runs", keep(typed), true},
      {"the page starts again and says nothing is unsaved", keep(clean), true},
      {"the save ends with a draft, without the sentence", ends("s1", K::saved), true},
      {"the next save begins with the sentence", keep(in_a_save), true},
      {"it reaches the host", begin("s2"), true},
      {"a record while it runs", keep(in_a_save), true},
      {"it fails", ends("s2", K::save_failed), true},
      {"the page says nothing is unsaved", keep(clean), true},
      {"a save after it", begin("s3"), true},
      {"ends with a draft", ends("s3", K::saved), false},
      {"the page says so", keep(clean), false},
      {"a close within a moment of typing: the flush's save", keep(in_a_save), true},
      {"it reaches the host", begin("s4"), true},
      {"more typed while it runs", keep(typed), true},
      {"a later save begins", begin("s5"), true},
      {"the older save ends late", ends("s4", K::saved), true},
      {"the later one ends", ends("s5", K::saved), false},
  };
  for (const auto& r : rows) {
    r.act();
    EXPECT_EQ(send::compose_held(*app, "compose-a").unsaved, r.unsaved) << r.name;
  }
  // A window without a Drafts folder saves nothing: what it typed stays.
  EXPECT_TRUE(record("compose-b", in_a_save));
  EXPECT_TRUE(send::compose_held(*app, "compose-b").unsaved);
  EXPECT_TRUE(record("compose-b", in_a_save));
  EXPECT_TRUE(send::compose_held(*app, "compose-b").unsaved);
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv
