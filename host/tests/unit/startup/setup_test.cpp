// The setup step: folders, the account list, the main window, the shared
// states in their order and one watcher per account.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "contacts/contacts_state.hpp"
#include "icons/icon_cache.hpp"
#include "logos/logos.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"
#include "watch/control.hpp"
#include "watch/watchers.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Stands in for the host that setup_app drives. Each build call appends its name to steps in call
// order, so a test can compare the whole sequence. The context holds a single window labelled
// "main". build_window fails only while window_error is non-empty.
class FakeShell : public SetupHost {
 public:
  explicit FakeShell(std::shared_ptr<test::TestApp> app) : app_(std::move(app)) {
    WindowConfig main;
    main.label = "main";
    main.create = false;
    ctx_.windows.push_back(main);
  }
  const ApplicationContext& context() const override { return ctx_; }
  std::shared_ptr<AppHandle> handle() override { return app_; }
  Expected<void, std::string> build_window(const WindowConfig& e) override {
    steps.push_back("window:" + e.label);
    // A non-empty window_error becomes the failure text unchanged; FailuresCarryTheirText expects
    // it back behind the "Failed to setup app: " prefix.
    if (!window_error.empty()) return unexpected(window_error);
    return {};
  }
  Expected<void, std::string> build_menu() override {
    steps.push_back("menu");
    return {};
  }
  void restore_zoom() override { steps.push_back("zoom"); }

  // These are public so a test can rename the window before setup_app runs and read steps
  // afterwards.
  ApplicationContext ctx_;
  std::shared_ptr<test::TestApp> app_;
  std::vector<std::string> steps;
  std::string window_error;
};

// Parent folders are made first because a fresh TestApp has no config folder; the first test
// asserts that start-up creates none. The temporary ofstream closes at the end of the statement,
// so the file is complete before setup_app reads it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// One stored account record with the given id.
std::string record(const std::string& id) {
  // Only the id varies, so each record differs from the others only in its id.
  return R"({"id":")" + id + R"(","kind":"icloud","name":"n","email":"e@x.org","displayName":"d"})";
}

// The starts, in order, seen through the registry's test seam; each start
// also takes its place in the registry as a real one does.
struct Starts {
  std::mutex m;
  std::vector<std::string> ids;
};

// Registers a Starts log and WatcherHooks before setup_app runs, so both exist when it starts
// watchers. The start hook records the id, then files an empty TaskHandle in Watchers under that
// id. Watcher starts can then be counted without any connection.
std::shared_ptr<test::TestApp> new_app() {
  auto app = std::make_shared<test::TestApp>(1);
  auto starts = std::make_shared<Starts>();
  app->states().manage(starts);
  auto hooks = std::make_shared<watch::WatcherHooks>();
  hooks->start = [starts](AppHandle& a, const std::string& id) {
    {
      // started() reads ids under the same mutex.
      std::lock_guard g(starts->m);
      starts->ids.push_back(id);
    }
    // replace keys by id. With the records b, a, c, a, the second a takes the first one's place,
    // which leaves three tasks.
    if (auto w = a.state<watch::Watchers>()) w->replace(id, watch::TaskHandle{});
  };
  app->states().manage(hooks);
  return app;
}

// Returns a copy taken under the lock, so the caller compares without holding it.
std::vector<std::string> started(const std::shared_ptr<test::TestApp>& app) {
  auto s = app->state<Starts>();
  std::lock_guard g(s->m);
  return s->ids;
}

TEST(Setup, FirstStartWithoutAccountsCreatesNothing) {
  auto app = new_app();
  FakeShell shell(app);
  ASSERT_TRUE(setup_app(shell));
  // The order is the window first, then the menu, then the zoom; no account means no start.
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"window:main", "menu", "zoom"}));
  auto state = app->state<AppState>();
  ASSERT_TRUE(state);
  // The paths are filled in even though neither folder exists afterwards.
  EXPECT_EQ(state->accounts_path, *app->config_dir() / "accounts.json");
  EXPECT_EQ(state->mailboxes_root, *app->cache_dir() / "mailboxes");
  EXPECT_TRUE(app->state<watch::Watchers>());
  EXPECT_TRUE(app->state<icons::IconCache>());
  EXPECT_TRUE(app->state<contacts::ContactsState>());
  EXPECT_TRUE(app->state<recent::RecentAddresses>());
  ASSERT_TRUE(app->state<logos::Logos>());
  EXPECT_EQ(app->state<logos::Logos>()->dir, *app->cache_dir() / "logos");
  EXPECT_TRUE(started(app).empty());
  // No folder is created by start-up.
  EXPECT_FALSE(fs::exists(*app->config_dir()));
  EXPECT_FALSE(fs::exists(*app->cache_dir()));
}

TEST(Setup, AccountFilesThatReadAsEmpty) {
  // Every text reads as no accounts: an empty list, an object, text that is not JSON, a list whose
  // second record lacks an id, a numeric id, a non-object element, and an empty file. The mixed
  // list shows that one bad record drops the good one beside it as well.
  const std::string good = record("0f8fad5b-d9cb-469f-a165-70867728950e");
  const std::string cases[] = {"[]",  "{}", "not json", "[" + good + R"(,{"name":"no id"}])", R"([{"id":1}])",
                               "[1]", ""};
  for (const std::string& text : cases) {
    auto app = new_app();
    auto path = *app->config_dir() / "accounts.json";
    write(path, text);
    FakeShell shell(app);
    ASSERT_TRUE(setup_app(shell)) << text;
    EXPECT_TRUE(started(app).empty()) << text;
    std::ifstream f(path);
    std::string after((std::istreambuf_iterator<char>(f)), {});
    // The file must stay byte-for-byte unchanged, so setup_app neither repairs nor rewrites a file
    // it could not read.
    EXPECT_EQ(after, text) << "start-up leaves the file unchanged";
  }
}

// Starts follow file order, a repeated id is started again, and the account list keeps both copies
// of that id.
TEST(Setup, OneWatcherPerAccountInFileOrderAfterEveryState) {
  auto app = new_app();
  const std::string a = "0f8fad5b-d9cb-469f-a165-70867728950a", b = "0f8fad5b-d9cb-469f-a165-70867728950b",
                    c = "0f8fad5b-d9cb-469f-a165-70867728950c";
  write(*app->config_dir() / "accounts.json",
        "[" + record(b) + "," + record(a) + "," + record(c) + "," + record(a) + "]");
  FakeShell shell(app);
  ASSERT_TRUE(setup_app(shell));
  EXPECT_EQ(started(app), (std::vector<std::string>{b, a, c, a}));
  {
    auto state = app->state<AppState>();
    auto list = state->account_list.value();
    ASSERT_EQ(list.size(), 4u) << "both records with one id stay in the list";
    EXPECT_EQ(list[0].id, b);
  }
  auto w = app->state<watch::Watchers>();
  // Watchers' mutex guards tasks.
  std::lock_guard g(w->m);
  EXPECT_EQ(w->tasks.size(), 3u) << "a repeated id leaves one task running";
}

TEST(Setup, NoMainWindowStopsBeforeAnyState) {
  auto app = new_app();
  FakeShell shell(app);
  // The label match is case-sensitive. "Main" makes setup stop with NoMainWindow before any build
  // step and before AppState is registered, and the message quotes the expected "main".
  shell.ctx_.windows[0].label = "Main";
  auto r = setup_app(shell);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SetupError::Kind::NoMainWindow);
  EXPECT_NE(setup_stop_message(r.error()).find("\"main\""), std::string::npos);
  EXPECT_TRUE(shell.steps.empty());
  EXPECT_FALSE(app->state<AppState>());
}

TEST(Setup, FailuresCarryTheirText) {
  {
    auto app = new_app();
    // The folder lookup fails here. The text "unknown path" comes back behind the common prefix,
    // and no build step has run.
    app->break_folders();
    FakeShell shell(app);
    auto r = setup_app(shell);
    ASSERT_FALSE(r);
    EXPECT_EQ(setup_stop_message(r.error()), "Failed to setup app: unknown path");
    EXPECT_TRUE(shell.steps.empty());
  }
  {
    auto app = new_app();
    FakeShell shell(app);
    shell.window_error = "the window could not be created";
    auto r = setup_app(shell);
    ASSERT_FALSE(r);
    EXPECT_EQ(setup_stop_message(r.error()), "Failed to setup app: the window could not be created");
    // A failed window leaves no AppState, so states are registered only after the window is built.
    EXPECT_FALSE(app->state<AppState>());
  }
}

// The first answers travel inside the main window's document as a data
// block: text from a mailbox never ends the block or starts markup.
TEST(FirstAnswersDocument, TheAnswersCannotLeaveTheirBlock) {
  json::Value answers = json::Value::object();
  // The subject tries to close the script element, open a new one and start a comment.
  answers["subject"] = "</script><script>alert(1)</script><!-- x";
  const std::string html = "<html><body><div id=\"root\"></div></body></html>";
  const std::string out = page_with_first_answers(html, answers);
  const std::string open = R"(<script id="first-answers" type="application/json">)";
  const auto at = out.find(open);
  ASSERT_NE(at, std::string::npos);
  // The block text may hold no '<', so the first "</script>" after the opening tag is the block's
  // own end.
  const auto end = out.find("</script>", at);
  EXPECT_EQ(out.substr(end), "</script></body></html>") << "the block ends where it was put, before the body's end";
  const std::string text = out.substr(at + open.size(), end - at - open.size());
  // No '<' is left in the text, yet it parses back equal to the answers. Each '<' must therefore
  // be written in an escaped form that JSON reads back.
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(json::Value::parse(text), answers) << "the text reads back as the answers";
  // Everything before the block is the input up to its "</body>", untouched.
  EXPECT_EQ(out.substr(0, at), "<html><body><div id=\"root\"></div>");

  // A document without a body's end gets the block at its end.
  const std::string bare = page_with_first_answers("<p>x</p>", json::Value::array());
  // An empty array is written as "[]" and appended after the whole input.
  EXPECT_EQ(bare, R"(<p>x</p><script id="first-answers" type="application/json">[]</script>)");
}

}  // namespace
}  // namespace qv
