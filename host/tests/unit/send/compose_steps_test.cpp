// The record of each compose window's last Send and draft save, and the
// command that a page starting again in the window asks it through.
#include "send/compose_steps.hpp"

#include <future>

#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv {
namespace {

using send::ComposeStep;
using send::ComposeSteps;
using send::StepOutcome;
using K = StepOutcome::Kind;

// The outcome, started on a runtime of one worker thread and answered
// through the future. Once `settled` has run on that thread, the call has
// either answered or is suspended waiting: tasks start in the order posted.
struct Asked {
  std::future<std::optional<StepOutcome>> answer;
  void settled(Runtime& rt) {
    std::promise<void> p;
    asio::post(rt.executor(), [&p] { p.set_value(); });
    p.get_future().wait();
  }
};

Asked ask(Runtime& rt, ComposeSteps& steps, std::string window, ComposeStep step) {
  auto p = std::make_shared<std::promise<std::optional<StepOutcome>>>();
  Asked a{p->get_future()};
  asio::co_spawn(
      rt.executor(),
      [&steps, window = std::move(window), step]() -> Task<std::optional<StepOutcome>> {
        co_return co_await steps.outcome(window, step);
      },
      [p](std::exception_ptr, std::optional<StepOutcome> o) { p->set_value(std::move(o)); });
  return a;
}

bool ready(const std::future<std::optional<StepOutcome>>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string show(const std::optional<StepOutcome>& o) {
  if (!o) return "none";
  const char* kinds[] = {"sent", "send_failed", "saved", "save_failed"};
  return std::string(kinds[static_cast<int>(o->kind)]) + (o->text.empty() ? "" : ":" + o->text);
}

std::string answer(std::future<std::optional<StepOutcome>>& f) {
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
  return show(f.get());
}

TEST(ComposeSteps, ARunningStepIsWaitedForAndAnswersItsOutcome) {
  struct Case {
    const char* name;
    ComposeStep step;
    StepOutcome outcome;
    std::string want;
  };
  const Case cases[] = {
      {"sent", ComposeStep::send, {K::sent, ""}, "sent"},
      {"send failed",
       ComposeStep::send,
       {K::send_failed, "SMTP: temporary error (451)"},
       "send_failed:SMTP: temporary error (451)"},
      {"saved", ComposeStep::save, {K::saved, "42"}, "saved:42"},
      {"save failed", ComposeStep::save, {K::save_failed, "Folder not found"}, "save_failed:Folder not found"},
  };
  for (const auto& c : cases) {
    Runtime rt(1, 1);
    ComposeSteps steps;
    const uint64_t ticket = steps.begin("compose-a", c.step);
    auto asked = ask(rt, steps, "compose-a", c.step);
    asked.settled(rt);
    EXPECT_FALSE(ready(asked.answer)) << c.name << ": answered while the step runs";
    steps.finish("compose-a", c.step, ticket, c.outcome);
    EXPECT_EQ(answer(asked.answer), c.want) << c.name;
    // Asked again once it ended: the same outcome at once.
    auto again = ask(rt, steps, "compose-a", c.step);
    EXPECT_EQ(answer(again.answer), c.want) << c.name;
  }
}

TEST(ComposeSteps, NoStepSeenAnswersNone) {
  Runtime rt(1, 1);
  ComposeSteps steps;
  auto asked = ask(rt, steps, "compose-a", ComposeStep::send);
  EXPECT_EQ(answer(asked.answer), "none");
  // A save of the window says nothing about a send.
  steps.finish("compose-a", ComposeStep::save, steps.begin("compose-a", ComposeStep::save), {K::saved, "7"});
  auto send = ask(rt, steps, "compose-a", ComposeStep::send);
  EXPECT_EQ(answer(send.answer), "none");
  auto save = ask(rt, steps, "compose-a", ComposeStep::save);
  EXPECT_EQ(answer(save.answer), "saved:7");
}

TEST(ComposeSteps, AClosedWindowsRecordIsDropped) {
  Runtime rt(1, 1);
  ComposeSteps steps;
  // Ended before the window went.
  steps.finish("compose-a", ComposeStep::send, steps.begin("compose-a", ComposeStep::send), {K::sent, ""});
  steps.forget("compose-a");
  auto ended = ask(rt, steps, "compose-a", ComposeStep::send);
  EXPECT_EQ(answer(ended.answer), "none");

  // Still running when the window went: whoever waits gets none, and the
  // step's late end brings no record back.
  const uint64_t ticket = steps.begin("compose-b", ComposeStep::save);
  auto waiting = ask(rt, steps, "compose-b", ComposeStep::save);
  waiting.settled(rt);
  EXPECT_FALSE(ready(waiting.answer));
  steps.forget("compose-b");
  EXPECT_EQ(answer(waiting.answer), "none");
  steps.finish("compose-b", ComposeStep::save, ticket, {K::saved, "9"});
  auto late = ask(rt, steps, "compose-b", ComposeStep::save);
  EXPECT_EQ(answer(late.answer), "none");
}

// A quit waits for a step the host runs, whether or not its window is
// still there: the step is in flight from its begin to its end, and each
// end is told.
TEST(ComposeSteps, AStepIsInFlightUntilItEndsEvenWhenItsWindowWent) {
  ComposeSteps steps;
  std::vector<std::string> told;
  steps.on_end([&](const std::string& w) { told.push_back(w); });
  EXPECT_FALSE(steps.in_flight("compose-a"));
  const uint64_t save = steps.begin("compose-a", ComposeStep::save);
  const uint64_t send = steps.begin("compose-a", ComposeStep::send);
  steps.forget("compose-a");
  EXPECT_TRUE(steps.in_flight("compose-a"));
  steps.finish("compose-a", ComposeStep::save, save, {K::saved, "9"});
  EXPECT_TRUE(steps.in_flight("compose-a")) << "the send still runs";
  steps.finish("compose-a", ComposeStep::send, send, {K::sent, ""});
  EXPECT_FALSE(steps.in_flight("compose-a"));
  EXPECT_FALSE(steps.in_flight("compose-b"));
  EXPECT_EQ(told, (std::vector<std::string>{"compose-a", "compose-a"}));
}

TEST(ComposeSteps, WindowsAreKeptApart) {
  Runtime rt(1, 1);
  ComposeSteps steps;
  const uint64_t a = steps.begin("compose-a", ComposeStep::send);
  const uint64_t b = steps.begin("compose-b", ComposeStep::send);
  auto asked_a = ask(rt, steps, "compose-a", ComposeStep::send);
  asked_a.settled(rt);
  // b's end answers b, not a's waiter.
  steps.finish("compose-b", ComposeStep::send, b, {K::send_failed, "refused"});
  auto asked_b = ask(rt, steps, "compose-b", ComposeStep::send);
  EXPECT_EQ(answer(asked_b.answer), "send_failed:refused");
  asked_a.settled(rt);
  EXPECT_FALSE(ready(asked_a.answer));
  // A ticket of b given for a changes nothing.
  steps.finish("compose-a", ComposeStep::send, b, {K::sent, ""});
  asked_a.settled(rt);
  EXPECT_FALSE(ready(asked_a.answer));
  steps.finish("compose-a", ComposeStep::send, a, {K::sent, ""});
  EXPECT_EQ(answer(asked_a.answer), "sent");
  // Closing one leaves the other's record.
  steps.forget("compose-a");
  auto kept = ask(rt, steps, "compose-b", ComposeStep::send);
  EXPECT_EQ(answer(kept.answer), "send_failed:refused");
}

TEST(ComposeSteps, TheLastStepOfAKindIsTheOneAnswered) {
  Runtime rt(1, 1);
  ComposeSteps steps;
  const uint64_t first = steps.begin("compose-a", ComposeStep::save);
  const uint64_t second = steps.begin("compose-a", ComposeStep::save);
  auto asked = ask(rt, steps, "compose-a", ComposeStep::save);
  asked.settled(rt);
  // The earlier save ends late: not the window's last.
  steps.finish("compose-a", ComposeStep::save, first, {K::saved, "1"});
  asked.settled(rt);
  EXPECT_FALSE(ready(asked.answer));
  steps.finish("compose-a", ComposeStep::save, second, {K::saved, "2"});
  EXPECT_EQ(answer(asked.answer), "saved:2");
}

// Through the dispatcher: `send_message` and `save_draft` from a compose
// window are written down under its label, and `compose_step_outcome`
// answers the caller's own.
TEST(ComposeStepOutcomeCommand, AnswersTheCallingWindowsLastStep) {
  auto app = std::make_shared<test::TestApp>();
  app->states().manage(std::make_shared<AppState>());
  auto run = [&](const std::string& window, const std::string& name, const char* payload) {
    auto f = test::start_call(app, window, name, json::parse(payload).value());
    return test::answer_of(f);
  };
  const char* send = R"({"accountId":"a","message":{"to":[],"subject":"","html":"","text":""}})";
  const char* save = R"({"accountId":"a","message":{"to":[],"subject":"","html":"","text":""},"draftsFolderId":"D"})";
  const char* ask_send = R"({"step":"send"})";
  const char* ask_save = R"({"step":"save"})";

  // Nothing reached the host yet.
  EXPECT_EQ(run("compose-1", "compose_step_outcome", ask_send).value, json::Value(nullptr));
  EXPECT_EQ(run("compose-1", "send_message", send).value, "Account not found: a");
  EXPECT_EQ(run("compose-1", "save_draft", save).value, "Account not found: a");
  // An argument the reader refuses is the step's failure too: the page saw it.
  auto bad = run("compose-2", "save_draft", R"({"accountId":"a","draftsFolderId":"D"})");
  ASSERT_FALSE(bad.ok);
  // From the main window nothing is written down.
  EXPECT_FALSE(run("main", "send_message", send).ok);

  struct Case {
    const char* window;
    const char* ask;
    json::Value want;
  };
  const Case cases[] = {
      {"compose-1", ask_send, json::parse(R"({"kind":"sendFailed","error":"Account not found: a"})").value()},
      {"compose-1", ask_save, json::parse(R"({"kind":"saveFailed","error":"Account not found: a"})").value()},
      {"compose-2", ask_send, json::Value(nullptr)},
      {"compose-2", ask_save, json::Value{{"kind", "saveFailed"}, {"error", bad.value}}},
      {"main", ask_send, json::Value(nullptr)},
  };
  for (const auto& c : cases) {
    auto r = run(c.window, "compose_step_outcome", c.ask);
    EXPECT_TRUE(r.ok) << c.window << " " << c.ask << ": " << r.value.dump();
    EXPECT_EQ(r.value, c.want) << c.window << " " << c.ask;
  }

  auto r = run("compose-1", "compose_step_outcome", R"({"step":"delete"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value,
            "invalid args `step` for command `compose_step_outcome`: unknown variant `delete`, expected `send` or "
            "`save`");
  test::wait_sole_owner(app);
}

}  // namespace
}  // namespace qv
