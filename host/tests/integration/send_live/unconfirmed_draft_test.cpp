// A draft save that ended as "may have been saved" leaves a copy on the
// server that no window knows when the server stored it after all. The next
// save from the same compose window looks for that copy by its Message-ID
// and removes it once the new draft is saved; so do the window's Send
// before its success is reported and its Delete Draft. Once the window has
// gone the host keeps looking, a bounded number of times, and removes a
// copy only when something newer stands in for it: a copy that is the
// window's newest saved state is its draft and stays. Another window's
// saves leave it alone. IMAP goes through the fault proxy to
// Dovecot (the APPEND's answer is swallowed and the check on a new session
// is cut off); Graph answers the new draft with a 504 and refuses the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

#include "app/commands/compose_closed.hpp"
#include "send/delivery.hpp"
#include "send/unconfirmed_drafts.hpp"
#include "support/graph_server.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"
#include "support/smtp_server.hpp"
#include "support/watch_env.hpp"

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
    env->timing.read_timeout = test::kSwallowedAnswer;
    env->timing.noop_deadline = test::kSwallowedAnswer;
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

  // For a save whose answer comes after its window went: the Graph create
  // is held until `release_create`.
  bool graph_create_seen() { return create_seen_->load(); }
  void release_create() { create_gate_->set_value(); }
  std::shared_ptr<std::atomic<bool>> create_seen_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::promise<void>> create_gate_ = std::make_shared<std::promise<void>>();
  std::shared_future<void> create_released_ = create_gate_->get_future().share();

  // The next save's new draft is answered as lost; when `stored` the
  // server keeps it all the same (with `late`, Graph stores it only once a
  // lookup after the save's own check has missed it). The check made on
  // the spot is cut off too, so the save can only say that the draft may
  // have been saved.
  void lose_next_save(bool graph_account, bool stored, bool late = false, bool gate = false) {
    if (!graph_account) {
      proxy.clear_rules();
      proxy.on_client_line("APPEND", stored ? FaultProxy::Action::Stall : FaultProxy::Action::Close, "", 1);
      proxy.on_client_line("UID SEARCH", FaultProxy::Action::Close, "", 1);
      return;
    }
    auto spent = std::make_shared<std::pair<bool, bool>>(false, false);
    auto held = std::make_shared<std::optional<test::HttpRequest>>();
    create_seen_->store(false);
    create_gate_ = std::make_shared<std::promise<void>>();
    create_released_ = create_gate_->get_future().share();
    graph.intercept(
        [this, spent, stored, late, held, gate](const test::HttpRequest& req) -> std::optional<test::HttpReply> {
          if (req.method == "POST" && req.path.ends_with("/me/messages") && !spent->first) {
            spent->first = true;
            create_seen_->store(true);
            if (gate) create_released_.wait();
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
        others.insert(other.value["draftId"].get<std::string>());
        EXPECT_EQ(added().size(), 2u);
      }

      clear_counts();
      auto second = save(graph_account, window, drafts, "Second");
      ASSERT_TRUE(second.ok) << second.value.dump();
      EXPECT_EQ(lookups(graph_account), 1u);
      std::set<std::string> expected = others;
      expected.insert(second.value["draftId"].get<std::string>());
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

TEST_F(UnconfirmedDraftSave, SendOrDeleteDraftLeavesNoStrayCopy) {
  enum class End { send, delete_draft };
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
      held = first.value["draftId"].get<std::string>();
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
    }
  }
}

// Once the window went (the person closed it, perhaps from the note that
// says the message as last saved is in Drafts), a copy its saves left
// unconfirmed goes only when something newer stands in for it: a later
// save that was confirmed, or the message it sent. Otherwise the copy is
// the newest state the window saved, and stays as its draft. A save that
// ends after the window went joins the closed window's lookups.
TEST_F(UnconfirmedDraftSave, AfterTheWindowWentACopyGoesOnlyWhenSomethingNewerStandsInForIt) {
  enum class Then {
    nothing,           // the lost save was the window's last step
    held_before,       // ... and the window held an older draft
    stored_late,       // ... and Graph stores it only after a lookup missed it
    newer_save,        // a later save was confirmed, but its lookup failed
    sent,              // the window's message went, but its lookup failed
    ends_after_close,  // the lost save's answer comes after the window went
  };
  struct Case {
    const char* name;
    Then then;
    bool copy_stays;
  };
  const Case cases[] = {
      {"no newer copy: the lost copy is the window's draft", Then::nothing, true},
      {"no newer copy, an older draft held: the lost copy stays too", Then::held_before, true},
      {"no newer copy, stored late: it stays", Then::stored_late, true},
      {"a newer save confirmed: the lost copy goes", Then::newer_save, false},
      {"the window sent: the lost copy goes", Then::sent, false},
      {"the lost save ends after the window went: its copy stays, nothing kept under the label", Then::ends_after_close,
       true},
  };
  for (bool g : {false, true}) {
    for (const auto& c : cases) {
      if (c.then == Then::stored_late && !g) continue;  // a Graph create only
      if (c.then == Then::held_before && g) continue;   // Graph updates a held draft in place
      const std::string what = std::string(g ? "Graph, " : "IMAP, ") + c.name;
      SCOPED_TRACE(what);
      const std::string drafts = g ? kGraphDrafts : unique("Drafts");
      if (!g) dc.create_mailbox(DovecotServer::kUser, drafts);
      const std::string window = unique("compose-closed");
      const std::string account_id = g ? kMicrosoft : id;
      std::optional<std::string> held;
      if (c.then == Then::held_before) {
        auto first = save(g, window, drafts, "Held");
        ASSERT_TRUE(first.ok) << first.value.dump();
        held = first.value["draftId"].get<std::string>();
      }
      const std::set<std::string> before = drafts_on_server(g, drafts);

      lose_next_save(g, true, c.then == Then::stored_late, c.then == Then::ends_after_close);
      if (c.then == Then::ends_after_close) {
        auto f = test::start_call(app, window, "save_draft", [&] {
          json::Value p = message_call(g, "Lost");
          p["draftsFolderId"] = drafts;
          return p;
        }());
        // The window goes while the save waits for its lost answer.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!(g ? graph_create_seen() : proxy.client_lines_with("APPEND") > 0) &&
               std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(5ms);
        commands::compose_window_closed(*app, window);
        release_create();
        ASSERT_FALSE(test::answer_of(f).ok);
      } else {
        ASSERT_FALSE(save(g, window, drafts, "Lost", held).ok);
      }
      proxy.clear_rules();
      if (c.then != Then::stored_late) graph.intercept(nullptr);
      std::set<std::string> want = drafts_on_server(g, drafts);
      if (c.then != Then::stored_late) ASSERT_EQ(want.size(), before.size() + 1);

      // The newer step's own lookup fails: the copy is left to the lookups
      // made after the window went.
      auto fail_next_lookup = [&] {
        if (!g)
          return proxy.on_client_line("HEADER Message-ID", FaultProxy::Action::Reply,
                                      "{tag} NO [UNAVAILABLE] Search is not available now", 1);
        auto spent = std::make_shared<bool>(false);
        graph.intercept([spent](const test::HttpRequest& req) -> std::optional<test::HttpReply> {
          if (req.method != "GET" || req.target.find("internetMessageId") == std::string::npos || *spent)
            return std::nullopt;
          *spent = true;
          return GraphServer::error(400, "BadRequest", "not now");
        });
      };
      if (c.then == Then::newer_save) {
        fail_next_lookup();
        auto newer = save(g, window, drafts, "Newer", held);
        ASSERT_TRUE(newer.ok) << newer.value.dump();
        want = drafts_on_server(g, drafts);
        ASSERT_EQ(want.size(), before.size() + 2) << "the lost copy is still there";
        want = before;
        want.insert(newer.value["draftId"].get<std::string>());
      }
      if (c.then == Then::sent) {
        fail_next_lookup();
        auto sent = call(window, "send_message", message_call(g, "Lost"));
        ASSERT_TRUE(sent.ok) << sent.value.dump();
        want = before;
      }
      proxy.clear_rules();

      if (c.then != Then::ends_after_close) commands::compose_window_closed(*app, window);
      auto unconfirmed = app->state<send::UnconfirmedDrafts>();
      // Wide room over the few short pauses the lookups take.
      const auto until = std::chrono::steady_clock::now() + 30s;
      while (!unconfirmed->of(window, account_id).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(unconfirmed->of(window, account_id).empty()) << "a record is kept for the closed window";
      const std::set<std::string> now = drafts_on_server(g, drafts);
      if (c.copy_stays)
        EXPECT_EQ(now.size(), before.size() + 1) << "the window's newest saved copy is removed";
      else
        EXPECT_EQ(now, want);
      graph.intercept(nullptr);
    }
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

// A draft save whose APPEND the server holds: the app gives up on it,
// finds no copy by its Message-ID on a new connection, appends again and
// removes the draft it replaces. The held APPEND may land later, as a
// second copy of the window's draft. Once the host sees it, it goes: the
// window's draft (the copy the save answered) stays while it is the
// window's, and goes with it once the message went or a newer save
// replaced it.
TEST_F(UnconfirmedDraftSave, AHeldAppendThatLandsLateLeavesNoSecondCopy) {
  enum class Then { send, close, save_again };
  struct Case {
    const char* name;
    Then then;
  };
  const Case cases[] = {
      {"the window sends, then the held copy lands", Then::send},
      {"the window closes with the draft, then the held copy lands", Then::close},
      {"the held copy lands, then the window saves again", Then::save_again},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string drafts = unique("Drafts");
    dc.create_mailbox(DovecotServer::kUser, drafts);
    const std::string window = unique("compose-held");
    auto first = save(false, window, drafts, "First");
    ASSERT_TRUE(first.ok) << first.value.dump();

    proxy.clear_transcript();
    proxy.on_client_line("APPEND", FaultProxy::Action::Hold, "", 1);
    auto second = save(false, window, drafts, "Second", first.value["draftId"].get<std::string>());
    proxy.clear_rules();
    ASSERT_TRUE(second.ok) << second.value.dump();
    ASSERT_EQ(proxy.client_lines_with("APPEND"), 2u) << "appended again once the first was not found";
    const std::string draft = second.value["draftId"].get<std::string>();
    ASSERT_EQ(drafts_on_server(false, drafts), std::set<std::string>{draft});
    // The held APPEND's message, as it would land: the same bytes.
    std::string held_id;
    for (const auto& line : proxy.transcript())
      if (line.rfind("C: Message-ID: ", 0) == 0) held_id = line.substr(15);
    ASSERT_FALSE(held_id.empty());
    auto land = [&] {
      dc.deliver(DovecotServer::kUser, drafts, "Subject: Second\r\nMessage-ID: " + held_id + "\r\n\r\nHello.\r\n");
    };

    std::set<std::string> want;
    if (c.then == Then::send) {
      auto sent = call(window, "send_message", message_call(false, "Second"));
      ASSERT_TRUE(sent.ok) << sent.value.dump();
      json::Value p = json::Value::object();
      p["accountId"] = id;
      p["draftsFolderId"] = drafts;
      p["draftId"] = draft;
      (void)call(window, "delete_draft", p);
      land();
      commands::compose_window_closed(*app, window);
    } else if (c.then == Then::close) {
      land();
      commands::compose_window_closed(*app, window);
      want = {draft};
    } else {
      land();
      auto third = save(false, window, drafts, "Third", draft);
      ASSERT_TRUE(third.ok) << third.value.dump();
      want = {third.value["draftId"].get<std::string>()};
    }
    // Wide room over the few short pauses the lookups take.
    EXPECT_TRUE(test::eventually([&] { return drafts_on_server(false, drafts) == want; }, 30s))
        << "left: " << drafts_on_server(false, drafts).size();
  }
}

}  // namespace
}  // namespace qv
