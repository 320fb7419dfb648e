// A draft save that ended as "may have been saved" leaves a copy on the
// server that no window knows when the server stored it after all. The next
// save from the same compose window looks for that copy by its Message-ID
// and removes it once the new draft is saved; another window's saves leave
// it alone. IMAP goes through the fault proxy to Dovecot (the APPEND's
// answer is swallowed and the check on a new session is cut off); Graph
// answers the new draft with a 504 and refuses the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "support/graph_server.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;
using test::FaultProxy;
using test::GraphServer;

constexpr const char* kMicrosoft = "7a1e2b3c-4d5e-4f60-8a9b-0c1d2e3f4a5b";
constexpr const char* kGraphDrafts = "drafts-id";

struct UnconfirmedDraftSave : test::LiveAccount {
  FaultProxy proxy{dc.imap_port()};
  GraphServer graph;

  void SetUp() override {
    start(proxy.port());
    // Short enough that a swallowed answer ends the attempt soon, long
    // enough for a loaded machine.
    env->timing.read_timeout = 1500ms;
    env->timing.noop_deadline = 1500ms;
    env->graph.base = graph.base_url();
    env->graph.timing.retry_unit = 10ms;
    graph.accept_token("ms-token");
    graph.add_folder({kGraphDrafts, "Drafts", "", "drafts"});
    edit_account([](std::vector<AccountConfig>& list) {
      AccountConfig ms;
      ms.id = kMicrosoft;
      ms.kind = AccountKind::Microsoft;
      ms.name = "Work";
      ms.email = "alice@contoso.example";
      ms.display_name = "Alice Example";
      list.push_back(ms);
    });
  }

  static std::string unique(const std::string& stem) {
    static std::atomic<int> n{0};
    return stem + "-" + std::to_string(++n);
  }

  test::CallResult save(bool graph_account, const std::string& window, const std::string& drafts,
                        const std::string& subject) {
    json::Value m =
        json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hello."})").value();
    m["subject"] = subject;
    json::Value p = json::Value::object();
    p["accountId"] = graph_account ? kMicrosoft : id;
    p["message"] = m;
    p["draftsFolderId"] = drafts;
    auto f = test::start_call(app, window, "save_draft", p);
    return test::answer_of(f);
  }

  std::set<std::string> drafts_on_server(bool graph_account, const std::string& drafts) {
    std::set<std::string> out;
    if (graph_account) {
      for (const auto& i : graph.message_ids(kGraphDrafts)) out.insert(i);
    } else {
      for (const auto& m : folder_messages(drafts)) out.insert(std::to_string(m.uid));
    }
    return out;
  }

  // Lookups by Message-ID since the last `clear_counts`.
  size_t lookups(bool graph_account) {
    if (!graph_account) return proxy.client_lines_with("HEADER Message-ID");
    size_t n = 0;
    for (const auto& l : graph.lines()) n += l.find("internetMessageId") != std::string::npos;
    return n - graph_lookups_before;
  }
  void clear_counts() {
    proxy.clear_transcript();
    graph_lookups_before = 0;
    graph_lookups_before = lookups(true);
  }
  size_t graph_lookups_before = 0;

  // The next save's new draft is answered as lost; when `stored` the
  // server keeps it all the same. The check made on the spot is cut off
  // too, so the save can only say that the draft may have been saved.
  void lose_next_save(bool graph_account, bool stored) {
    if (!graph_account) {
      proxy.clear_rules();
      proxy.on_client_line("APPEND", stored ? FaultProxy::Action::Stall : FaultProxy::Action::Close, "", 1);
      proxy.on_client_line("UID SEARCH", FaultProxy::Action::Close, "", 1);
      return;
    }
    auto spent = std::make_shared<std::pair<bool, bool>>(false, false);
    graph.intercept([this, spent, stored](const test::HttpRequest& req) -> std::optional<test::HttpReply> {
      if (req.method == "POST" && req.path.ends_with("/me/messages") && !spent->first) {
        spent->first = true;
        if (stored) graph.carry_out(req);
        return GraphServer::error(504, "GatewayTimeout", "gateway timed out");
      }
      if (req.method == "GET" && req.target.find("internetMessageId") != std::string::npos && !spent->second) {
        spent->second = true;
        return GraphServer::error(400, "BadRequest", "not now");
      }
      return std::nullopt;
    });
  }
};

TEST_F(UnconfirmedDraftSave, TheNextSaveFromTheSameWindowRemovesTheStoredCopy) {
  struct Case {
    const char* name;
    bool stored;        // the server kept the lost save's draft
    bool other_window;  // another window saves in between
  };
  const Case cases[] = {
      {"stored", true, false},
      {"not stored", false, false},
      {"stored, another window saves first", true, true},
  };
  for (bool graph_account : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(graph_account ? "Graph, " : "IMAP, ") + c.name;
      SCOPED_TRACE(what);
      const std::string drafts = graph_account ? kGraphDrafts : unique("Drafts");
      if (!graph_account) dc.create_mailbox(DovecotServer::kUser, drafts);
      const std::set<std::string> before = drafts_on_server(graph_account, drafts);
      auto added = [&] {
        std::set<std::string> now = drafts_on_server(graph_account, drafts), out;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(out, out.end()));
        return out;
      };
      const std::string window = unique("compose-draft");

      lose_next_save(graph_account, c.stored);
      auto lost = save(graph_account, window, drafts, "First");
      ASSERT_FALSE(lost.ok) << lost.value.dump();
      EXPECT_NE(lost.value.dump().find("may have been saved"), std::string::npos) << lost.value.dump();
      proxy.clear_rules();
      graph.intercept(nullptr);
      ASSERT_EQ(added().size(), c.stored ? 1u : 0u);

      std::set<std::string> others;
      if (c.other_window) {
        clear_counts();
        // That window's memory is its own: it neither looks nor removes.
        auto other = save(graph_account, unique("compose-other"), drafts, "Other");
        ASSERT_TRUE(other.ok) << other.value.dump();
        EXPECT_EQ(lookups(graph_account), 0u);
        others.insert(other.value.get<std::string>());
        EXPECT_EQ(added().size(), 2u);
      }

      clear_counts();
      auto second = save(graph_account, window, drafts, "Second");
      ASSERT_TRUE(second.ok) << second.value.dump();
      EXPECT_EQ(lookups(graph_account), 1u);
      std::set<std::string> expected = others;
      expected.insert(second.value.get<std::string>());
      EXPECT_EQ(added(), expected);

      // Resolved: the window's next save looks for nothing.
      clear_counts();
      auto third = save(graph_account, window, drafts, "Third");
      ASSERT_TRUE(third.ok) << third.value.dump();
      EXPECT_EQ(lookups(graph_account), 0u);
    }
  }
}

}  // namespace
}  // namespace qv
