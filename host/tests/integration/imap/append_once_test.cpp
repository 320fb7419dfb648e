// An APPEND whose connection is lost is not repeated blindly: the server may
// have stored the message before the drop. The Sent copy and the draft save
// reconnect, look for the message by its Message-ID and append again only
// when it is not there. The proxy's transcript counts the APPENDs; a search
// on a fresh session counts the copies.
#include <gtest/gtest.h>

#include "providers/imap/outgoing.hpp"
#include "providers/imap/pool.hpp"
#include "support/imap_test_env.hpp"
#include "support/proxy.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::providers;
using qv::test::DovecotServer;
using qv::test::FaultProxy;
using namespace std::chrono_literals;

namespace {

class AppendOnce : public ::testing::Test {
 protected:
  DovecotServer& dc = DovecotServer::shared();
  Runtime rt{4};
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();
  std::shared_ptr<ImapEnvironment> env = test::make_env(dc, creds);
  FaultProxy proxy{dc.imap_port()};
  std::shared_ptr<ImapProvider> provider;
  std::shared_ptr<ImapProvider> checker;  // straight to the server

  void SetUp() override {
    creds->passwords["acct-1"] = DovecotServer::kPassword;
    env->timing.read_timeout = test::kSwallowedAnswer;
    env->timing.noop_deadline = test::kSwallowedAnswer;
    provider = new_imap_provider(test::account("acct-1", "127.0.0.1", proxy.port(), Security::None), env);
    checker = new_imap_provider(test::account("acct-1", "127.0.0.1", dc.imap_port(), Security::None), env);
  }

  static std::string message(const std::string& message_id) {
    return "From: alice@example.com\r\nTo: bob@example.com\r\nSubject: once\r\nMessage-ID: " + message_id +
           "\r\n\r\nbody\r\n";
  }

  size_t copies(const std::string& folder, const std::string& message_id) {
    auto count = [&](ImapSession& s) -> Task<Result<size_t>> {
      auto selected = co_await s.select(folder);
      if (!selected) co_return fail(std::move(selected).error().to_app_error());
      auto found = co_await s.uid_search("HEADER Message-ID \"" + message_id + "\"");
      if (!found) co_return fail(std::move(found).error().to_app_error());
      co_return found->size();
    };
    auto r = test::run_task(rt, with_imap_session<size_t>(*checker, checker->primary, count));
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return r ? *r : 0;
  }
};

TEST_F(AppendOnce, LostConnectionNeverStoresTwoCopies) {
  struct Case {
    const char* name;
    FaultProxy::Action action;
    size_t appends;  // APPEND commands the client sent
  };
  // Stalled: the server stored the message and its answer was swallowed,
  // so the search finds it and nothing is appended again. Closed: the
  // command never reached the server, so the search finds nothing and the
  // message is appended once more.
  const Case cases[] = {{"stalled after the server stored it", FaultProxy::Action::Stall, 1},
                        {"closed before the server saw it", FaultProxy::Action::Close, 2}};
  dc.create_mailbox(DovecotServer::kUser, "OnceSent");
  dc.create_mailbox(DovecotServer::kUser, "OnceDrafts");
  int n = 0;
  for (const Case& c : cases) {
    for (bool draft : {false, true}) {
      const std::string folder = draft ? "OnceDrafts" : "OnceSent";
      const std::string id = "<once-" + std::to_string(++n) + "@example.com>";
      const std::optional<std::string> message_id = id;
      const std::string what = std::string(c.name) + (draft ? " (draft)" : " (sent copy)");
      proxy.clear_rules();
      proxy.clear_transcript();
      proxy.on_client_line("APPEND", c.action, "", 1);
      if (draft) {
        auto uid = test::run_task(rt, append_draft(*provider, folder, message(id), message_id));
        ASSERT_TRUE(uid.has_value()) << what << ": " << uid.error().display();
        EXPECT_FALSE(uid->uid.empty()) << what;
      } else {
        auto r = test::run_task(rt, file_sent_copy(*provider, folder, message(id), message_id));
        ASSERT_TRUE(r.has_value()) << what << ": " << r.error().display();
      }
      EXPECT_EQ(proxy.client_lines_with("APPEND"), c.appends) << what;
      EXPECT_EQ(copies(folder, id), 1u) << what;
    }
  }
}

TEST_F(AppendOnce, WithoutMessageIdALostAppendIsNotRepeated) {
  dc.create_mailbox(DovecotServer::kUser, "OnceBare");
  proxy.on_client_line("APPEND", FaultProxy::Action::Close, "", 1);
  auto r = test::run_task(rt, file_sent_copy(*provider, "OnceBare", message("<bare@example.com>"), std::nullopt));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is_connection_error()) << r.error().display();
  EXPECT_EQ(proxy.client_lines_with("APPEND"), 1u);
}

}  // namespace
