// compose_step_outcome against real servers: a compose window's send held
// by aiosmtpd at DATA, or its draft save held by the proxy at APPEND, is
// asked for from the same window label while it runs, as the window's page
// does when it starts again; the answer comes once the step ends, and is
// the step's own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "recent/recent_addresses.hpp"
#include "send/delivery.hpp"
#include "support/fake_window_system.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"
#include "support/smtp_server.hpp"

namespace qv {
namespace {

using test::DovecotServer;
using test::FaultProxy;

bool ready(std::future<test::CallResult>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

struct StepOutcomeLive : test::LiveAccount {
  test::SmtpTestServer smtp{test::SmtpServerOptions{
      .users = std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword, .gate = true}};
  FaultProxy proxy{dc.imap_port()};
  std::shared_ptr<test::FakeWindowSystem> ws = std::make_shared<test::FakeWindowSystem>();

  void SetUp() override {
    start(proxy.port(), ServerConfig{"localhost", smtp.tls_port(), Security::Tls});
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    app->states().manage<windows::WindowSystem>(ws);
    auto services = std::make_shared<send::SendServices>();
    services->smtp.extra_ca_files = {smtp.ca_file()};
    // The gate holds DATA until the test answers: no limit of the client's
    // may end the send first.
    services->smtp.timing.data_end = std::chrono::milliseconds(60000);
    app->states().manage(services);
  }

  static std::string unique(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "-" + std::to_string(++n);
  }

  static json::Value message(const std::string& subject) {
    json::Value m =
        json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hello."})").value();
    m["subject"] = subject;
    return m;
  }

  test::CallResult as(const std::string& window, const char* name, json::Value p) {
    auto f = test::start_call(app, window, name, std::move(p));
    return test::answer_of(f);
  }

  std::future<test::CallResult> ask(const std::string& window, const char* step) {
    json::Value p = json::Value::object();
    p["step"] = step;
    return test::start_call(app, window, "compose_step_outcome", p);
  }

  // Waits (at most 30 s) until the proxy saw a client line with `needle`.
  bool saw(const char* needle) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (proxy.client_lines_with(needle) == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

TEST_F(StepOutcomeLive, AHeldSendIsWaitedForAndAnsweredAsItEnded) {
  struct Case {
    const char* name;
    const char* server_reply;
    bool sent;
  };
  const Case cases[] = {
      {"accepted", "ok", true},
      {"refused for now", "451 4.3.0 Try again later", false},
  };
  for (const auto& c : cases) {
    const std::string window = unique("compose-send");
    const std::string sent_folder = unique("Sent");
    dc.create_mailbox(DovecotServer::kUser, sent_folder);
    json::Value p = json::Value::object();
    p["accountId"] = id;
    p["message"] = message(c.name);
    p["sentFolderId"] = sent_folder;
    auto send = test::start_call(app, window, "send_message", p);
    ASSERT_TRUE(smtp.wait_held()) << c.name;

    // The page that starts again asks while the server holds the message.
    auto asked = ask(window, "send");
    // Another window's page has no send of its own to hear about.
    auto other = ask(unique("compose-other"), "send");
    auto other_answer = test::answer_of(other);
    EXPECT_TRUE(other_answer.ok) << c.name;
    EXPECT_EQ(other_answer.value, json::Value(nullptr)) << c.name;
    EXPECT_FALSE(ready(asked)) << c.name << ": answered while the send was held";

    smtp.release(c.server_reply);
    auto sent = test::answer_of(send);
    auto outcome = test::answer_of(asked);
    ASSERT_TRUE(outcome.ok) << c.name << ": " << outcome.value.dump();
    EXPECT_EQ(sent.ok, c.sent) << c.name << ": " << sent.value.dump();
    if (c.sent) {
      EXPECT_EQ(outcome.value, json::parse(R"({"kind":"sent"})").value()) << c.name;
      EXPECT_EQ(smtp.received().size(), 1u);
    } else {
      // The text the page would have shown, as the send answered it.
      EXPECT_EQ(outcome.value, (json::Value{{"kind", "sendFailed"}, {"error", sent.value}})) << c.name;
    }
  }
}

TEST_F(StepOutcomeLive, AHeldDraftSaveIsWaitedForAndAnswersTheNewDraft) {
  const std::string drafts = unique("Drafts");
  dc.create_mailbox(DovecotServer::kUser, drafts);
  proxy.on_client_line("APPEND", FaultProxy::Action::Hold);
  json::Value p = json::Value::object();
  p["accountId"] = id;
  p["message"] = message("Held draft");
  p["draftsFolderId"] = drafts;
  auto save = test::start_call(app, "compose-save", "save_draft", p);
  ASSERT_TRUE(saw("APPEND"));

  auto asked = ask("compose-save", "save");
  // The window's send is another record: none reached the host.
  auto no_send = ask("compose-save", "send");
  auto send = test::answer_of(no_send);
  EXPECT_EQ(send.value, json::Value(nullptr));
  EXPECT_FALSE(ready(asked)) << "answered while the save was held";

  proxy.let_go();
  auto saved = test::answer_of(save);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  auto outcome = test::answer_of(asked);
  ASSERT_TRUE(outcome.ok) << outcome.value.dump();
  EXPECT_EQ(outcome.value, (json::Value{{"kind", "saved"}, {"draftId", saved.value["draftId"]}}));
}

// A window's send that went removes the window's draft in the host, also
// when its account was removed while the server held the message: the
// message went (with its Sent copy), and no draft of it stays in Drafts to
// be listed again when the account is added back.
TEST_F(StepOutcomeLive, ASendThatWentRemovesItsDraftAlsoWhenItsAccountWasRemovedMeanwhile) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the account removed while DATA was held" : "the account kept");
    const std::string drafts = unique("Drafts");
    const std::string sent_folder = unique("Sent");
    dc.create_mailbox(DovecotServer::kUser, drafts);
    dc.create_mailbox(DovecotServer::kUser, sent_folder);
    const std::string window = unique("compose-went");
    ws->add(window);
    json::Value setup = {{"account", {{"id", id}}}, {"draftsFolderId", drafts}, {"trashFolderId", nullptr}};
    setup["request"] = {{"mode", "new"}};
    auto kept = as(window, "keep_compose_state",
                   json::Value{{"setup", setup}, {"form", {{"dirty", false}}}, {"fileKeys", json::Value::array()}});
    ASSERT_TRUE(kept.ok) << kept.value.dump();
    auto saved = as(window, "save_draft",
                    json::Value{{"accountId", id}, {"message", message("Went")}, {"draftsFolderId", drafts}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    ASSERT_EQ(folder_messages(drafts).size(), 1u);

    const size_t before = smtp.received().size();
    auto send =
        test::start_call(app, window, "send_message",
                         json::Value{{"accountId", id}, {"message", message("Went")}, {"sentFolderId", sent_folder}});
    ASSERT_TRUE(smtp.wait_held());
    if (removed) {
      auto gone = test::call(app, "remove_account", json::Value{{"accountId", id}});
      ASSERT_TRUE(gone.ok) << gone.value.dump();
    }
    smtp.release("ok");
    auto answer = test::answer_of(send);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(smtp.received().size(), before + 1);
    EXPECT_EQ(folder_messages(sent_folder).size(), 1u);
    EXPECT_EQ(folder_messages(drafts).size(), 0u) << "a draft of the message that went stayed";
  }
}

}  // namespace
}  // namespace qv
