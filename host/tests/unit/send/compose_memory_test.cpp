// What a compose window keeps in the host for a restart of its page: the
// set-up, the page's record and every attached file's content, by window
// label, until the window goes; and beside it the tally of the window's
// steps, which no write of the page changes.
#include "send/compose_memory.hpp"

#include <functional>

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
                            R"("sends":1,"saves":0,"mayHaveSent":false})"));
  // Another window's and the main window's asks get nothing of it.
  EXPECT_EQ(run("compose-2", "compose_state", json::Value::object()).value, json::Value(nullptr));
  EXPECT_FALSE(run("main", "keep_compose_file", obj(R"({"key":"k1","data":"QUJD"})")).ok);
  auto bad = run("compose-1", "keep_compose_state", obj(R"({"form":"text","fileKeys":[]})"));
  EXPECT_FALSE(bad.ok);
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv
