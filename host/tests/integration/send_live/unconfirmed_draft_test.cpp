// A draft save that ended as "may have been saved" leaves a copy on the
// server that no window knows when the server stored it after all. The next
// save from the same compose window looks for that copy by its Message-ID
// and removes it once the new draft is saved; so do the window's Send
// before its success is reported and its Delete Draft, and once the window
// has gone the host keeps looking, a bounded number of times. Another
// window's saves leave it alone. IMAP goes through the fault proxy to
// Dovecot (the APPEND's answer is swallowed and the check on a new session
// is cut off); Graph answers the new draft with a 504 and refuses the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "app/commands/compose_closed.hpp"
#include "send/delivery.hpp"
#include "send/unconfirmed_drafts.hpp"
#include "support/graph_server.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"
#include "support/smtp_server.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::DovecotServer;
using test::FaultProxy;
using test::GraphServer;

constexpr const char* kMicrosoft = "7a1e2b3c-4d5e-4f60-8a9b-0c1d2e3f4a5b";
constexpr const char* kGraphDrafts = "drafts-id";

// Lookups a copy may miss before it counts as not there, and their
// spacing once the window went: short, for the test.
constexpr unsigned kMaxLooks = 3;
constexpr auto kAfterClose = 50ms;

struct UnconfirmedDraftSave : test::LiveAccount {
  FaultProxy proxy{dc.imap_port()};
  GraphServer graph;
  test::SmtpTestServer smtp{
      test::SmtpServerOptions{.users = std::string(DovecotServer::kUser) + ":" + DovecotServer::kPassword}};

  void SetUp() override {
    start(proxy.port(), ServerConfig{"localhost", smtp.tls_port(), Security::Tls});
    auto services = std::make_shared<send::SendServices>();
    services->smtp.extra_ca_files = {smtp.ca_file()};
    app->states().manage(services);
    app->states().manage(std::make_shared<send::UnconfirmedDrafts>(send::UnconfirmedTiming{kMaxLooks, kAfterClose}));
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
                        const std::string& subject, std::optional<std::string> replace = std::nullopt) {
    json::Value p = message_call(graph_account, subject);
    p["draftsFolderId"] = drafts;
    if (replace) p["replaceId"] = *replace;
    auto f = test::start_call(app, window, "save_draft", p);
    return test::answer_of(f);
  }

  json::Value message_call(bool graph_account, const std::string& subject) {
    json::Value m =
        json::parse(R"({"to":[{"name":"Bob","email":"bob@example.test"}],"html":"","text":"Hello."})").value();
    m["subject"] = subject;
    json::Value p = json::Value::object();
    p["accountId"] = graph_account ? kMicrosoft : id;
    p["message"] = m;
    return p;
  }

  test::CallResult call(const std::string& window, const std::string& name, json::Value p) {
    auto f = test::start_call(app, window, name, std::move(p));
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
  // server keeps it all the same (with `late`, Graph stores it only once a
  // lookup after the save's own check has missed it). The check made on
  // the spot is cut off too, so the save can only say that the draft may
  // have been saved.
  void lose_next_save(bool graph_account, bool stored, bool late = false) {
    if (!graph_account) {
      proxy.clear_rules();
      proxy.on_client_line("APPEND", stored ? FaultProxy::Action::Stall : FaultProxy::Action::Close, "", 1);
      proxy.on_client_line("UID SEARCH", FaultProxy::Action::Close, "", 1);
      return;
    }
    auto spent = std::make_shared<std::pair<bool, bool>>(false, false);
    auto held = std::make_shared<std::optional<test::HttpRequest>>();
    graph.intercept([this, spent, stored, late, held](const test::HttpRequest& req) -> std::optional<test::HttpReply> {
      if (req.method == "POST" && req.path.ends_with("/me/messages") && !spent->first) {
        spent->first = true;
        if (stored && late)
          *held = req;
        else if (stored)
          graph.carry_out(req);
        return GraphServer::error(504, "GatewayTimeout", "gateway timed out");
      }
      if (req.method == "GET" && req.target.find("internetMessageId") != std::string::npos) {
        if (!spent->second) {
          spent->second = true;
          return GraphServer::error(400, "BadRequest", "not now");
        }
        if (*held) {
          // This lookup misses it; the create lands just after.
          auto missed = graph.carry_out(req);
          graph.carry_out(**held);
          held->reset();
          return missed;
        }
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

      // Found and removed: the window's next save looks for nothing. One
      // not found may still come (a create stored late): it is looked for
      // again.
      clear_counts();
      auto third = save(graph_account, window, drafts, "Third");
      ASSERT_TRUE(third.ok) << third.value.dump();
      EXPECT_EQ(lookups(graph_account), c.stored ? 0u : 1u);
    }
  }
}

TEST_F(UnconfirmedDraftSave, SendDeleteDraftOrClosingTheWindowLeavesNoStrayCopy) {
  enum class End { send, delete_draft, close };
  struct Case {
    const char* name;
    bool graph_account;
    End end;
    bool late = false;  // Graph stores the lost create only after a lookup missed it
  };
  const Case cases[] = {
      {"IMAP, Send", false, End::send},
      {"Graph, Send", true, End::send},
      {"IMAP, Delete Draft of the draft held before", false, End::delete_draft},
      {"IMAP, the window closed", false, End::close},
      {"Graph, the window closed (Delete Draft without a draft id)", true, End::close},
      {"Graph, the window closed, the create stored late", true, End::close, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool g = c.graph_account;
    const std::string drafts = g ? kGraphDrafts : unique("Drafts");
    if (!g) dc.create_mailbox(DovecotServer::kUser, drafts);
    const std::string window = unique("compose-end");
    std::optional<std::string> held;
    if (c.end == End::delete_draft) {
      auto first = save(g, window, drafts, "Held");
      ASSERT_TRUE(first.ok) << first.value.dump();
      held = first.value.get<std::string>();
    }
    const std::set<std::string> before = drafts_on_server(g, drafts);

    lose_next_save(g, true, c.late);
    auto lost = save(g, window, drafts, "Lost", held);
    ASSERT_FALSE(lost.ok) << lost.value.dump();
    proxy.clear_rules();
    if (!c.late) graph.intercept(nullptr);
    ASSERT_EQ(drafts_on_server(g, drafts).size(), before.size() + (c.late ? 0 : 1));

    if (c.end == End::send) {
      auto sent = call(window, "send_message", message_call(g, "Lost"));
      ASSERT_TRUE(sent.ok) << sent.value.dump();
      // Looked for before the success was reported.
      EXPECT_EQ(drafts_on_server(g, drafts), before);
      continue;
    }
    if (c.end == End::delete_draft) {
      json::Value p = json::Value::object();
      p["accountId"] = id;
      p["draftsFolderId"] = drafts;
      p["draftId"] = *held;
      auto deleted = call(window, "delete_draft", p);
      ASSERT_TRUE(deleted.ok) << deleted.value.dump();
      std::set<std::string> want = before;
      want.erase(*held);
      EXPECT_EQ(drafts_on_server(g, drafts), want);
      continue;
    }
    commands::compose_window_closed(*app, window);
    // Wide room over the few short pauses the lookups take.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (drafts_on_server(g, drafts) != before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(drafts_on_server(g, drafts), before);
    // The lookups end once nothing is left to look for; one still going when
    // the test drops the backends would build the provider again.
    auto unconfirmed = app->state<send::UnconfirmedDrafts>();
    while (!unconfirmed->of(window + " (closed)", g ? kMicrosoft : id).empty() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    graph.intercept(nullptr);
  }
}

// A copy that is not there is looked for a bounded number of times once
// the window went, and then no more.
TEST_F(UnconfirmedDraftSave, AfterTheWindowWentACopyNotThereIsLookedForABoundedNumberOfTimes) {
  for (bool g : {false, true}) {
    SCOPED_TRACE(g ? "Graph" : "IMAP");
    const std::string drafts = g ? kGraphDrafts : unique("Drafts");
    if (!g) dc.create_mailbox(DovecotServer::kUser, drafts);
    const std::string window = unique("compose-gone");
    lose_next_save(g, false);
    ASSERT_FALSE(save(g, window, drafts, "Never stored").ok);
    proxy.clear_rules();
    graph.intercept(nullptr);
    clear_counts();
    commands::compose_window_closed(*app, window);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (lookups(g) < kMaxLooks && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    // Many times the pause: a further lookup would have come by now.
    std::this_thread::sleep_for(kAfterClose * 10);
    EXPECT_EQ(lookups(g), kMaxLooks);
  }
}

}  // namespace
}  // namespace qv
