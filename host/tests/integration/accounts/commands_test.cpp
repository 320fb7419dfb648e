// The account commands through the dispatcher: the order of their side
// effects (check, secret, save, watcher) and what each failure leaves.
// Credential entries live in a real Secret Service: run under
// scripts/fixtures/with_keyring.sh; without it those cases are skipped.
#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "accounts/accounts_services.hpp"
#include "accounts/adds_in_progress.hpp"
#include "accounts/manage_accounts.hpp"
#include "oauth/pkce.hpp"
#include "oauth/token_manager.hpp"
#include "oauth/token_set.hpp"
#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "recent/recent_addresses.hpp"
#include "support/fake_oauth.hpp"
#include "support/keyring.hpp"
#include "support/test_app.hpp"
#include "watch/control.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BrowserStandIn;
using test::FakeProviders;
using test::HttpReply;

// Side effects in the order they happened. Credential entries are written
// relative to the account id: "set", "set:client", "del:contacts".
struct Recorder {
  // Side effects are recorded from the credential lambdas, the checker and the watcher hooks,
  // which can run on the runtime while the test thread takes the list, so both sides lock this
  // mutex.
  std::mutex m;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard g(m);
    events.push_back(std::move(e));
  }
  // Hands back everything recorded so far and leaves the list empty. Each expectation therefore
  // sees only the events since the previous take; that is why tests call take() just to discard
  // earlier events.
  std::vector<std::string> take() {
    std::lock_guard g(m);
    return std::exchange(events, {});
  }
};

// Names entries relative to their account: a name that starts with 36 characters of UUID text
// loses that prefix. So "<id>" becomes "" (recorded as "set") and "<id>:client" becomes ":client"
// ("set:client"). Any other name, such as "ai:qv-test-provider", is kept whole in brackets, so a
// write under an unexpected name shows up in the recorded events.
std::string relative(std::string_view entry) {
  if (entry.size() >= 36 && oauth::is_uuid_text(entry.substr(0, 36))) return std::string(entry.substr(36));
  return "[" + std::string(entry) + "]";
}

// Stands in for the IMAP/XOAUTH2 login check. It records each call and succeeds until refuse() is
// called; after that every later check fails.
class FakeChecker : public LoginChecker {
 public:
  explicit FakeChecker(Recorder& r) : rec_(r) {}
  // Without a password the check reports whether the account's keyring entry is already readable,
  // as "(present)" or "(absent)". This is how the Google tests show the tokens are stored before
  // the login is checked.
  Task<Result<void>> check(const AccountConfig& a, std::optional<std::string> password) override {
    // Runs before anything is recorded, so a call held here has not yet added its "check:" event.
    if (pause) pause();
    std::string what = password ? "check:" + *password : "check:stored";
    // What a real XOAUTH2 login would find in the store at this moment.
    if (!password) what += platform::keyring_get(a.id) ? "(present)" : "(absent)";
    rec_.add(what);
    // refuse() may be called from the test thread while a check runs on the runtime, so the
    // outcome is read under this lock.
    std::lock_guard g(m_);
    // The refusal is never cleared. A test that wants success again swaps in a fresh FakeChecker
    // (and points services->login_checker at it).
    if (outcome_) co_return fail(*outcome_);
    co_return Result<void>{};
  }
  // Every later check fails with a copy of `e`.
  void refuse(AppError e) {
    std::lock_guard g(m_);
    outcome_ = std::move(e);
  }
  // Runs as the check begins (a test holds the add there).
  std::function<void()> pause;

 private:
  Recorder& rec_;
  std::mutex m_;
  std::optional<AppError> outcome_;
};

// An add held where a quit or a crash would cut it off: the call waits
// there until released, then fails as an add ended that way never answers.
struct Hold {
  // Set once the held call has arrived, so the test can act while the add is in flight.
  std::promise<void> reached;
  std::promise<void> release;
  // Shared so the waiting call and the test can each observe the release.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> fired = false;
  // Called at the place; true once, when the add is held there.
  bool wait_here() {
    // Only the first caller is held. A promise's value can be set only once, and this exchange
    // keeps a second arrival from trying to set `reached` again; later callers go straight through
    // with false.
    if (fired.exchange(true)) return false;
    reached.set_value();
    released.wait();
    return true;
  }
};

// Each test gets a fresh app whose managed states (AppState, RecentAddresses, AccountServices,
// WatcherHooks) are what the account commands look up through the dispatcher.
struct Commands : ::testing::Test {
  std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<AccountServices> services = std::make_shared<AccountServices>();
  FakeProviders providers;
  BrowserStandIn browser;
  Recorder rec;
  std::shared_ptr<FakeChecker> checker = std::make_shared<FakeChecker>(rec);
  // Read by the credential lambdas at each call, so a test can switch failures on and off between
  // commands.
  bool fail_credential_writes = false;
  bool fail_credential_reads = false;
  // Holds an add right after it stored its first secret.
  std::shared_ptr<Hold> hold_after_store;

  void SetUp() override {
    state = std::make_shared<AppState>(*app->config_dir() / "accounts.json", *app->cache_dir() / "mailboxes");
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    services->endpoints = providers.endpoints();
    // The app's own limits on reads and requests (a sign-in that should
    // succeed does so however busy the machine); a flow that never ends
    // fails in a minute.
    services->timings.sign_in_wait = 60s;
    services->opener = browser.opener();
    services->login_checker = checker;
    // The real Secret Service access. The three lambdas below wrap its get, set and delete, adding
    // recording and injected failures.
    auto system = oauth::CredentialAccess::system();
    services->credentials = {[this, system](std::string_view e) -> Result<std::string> {
                               // What libsecret says of a keyring that stays locked.
                               if (fail_credential_reads)
                                 return fail(
                                     AppError::auth("no stored credentials (Cannot get secret of a locked "
                                                    "object)"));
                               // Reads are not recorded; only writes and deletes appear in the
                               // event list.
                               return system.get(e);
                             },
                             [this, system](std::string_view e, std::string_view s) -> Result<void> {
                               // Recorded before the write is attempted, so a write that fails
                               // still shows up as "set", followed by the clean-up deletes.
                               rec.add("set" + relative(e));
                               if (fail_credential_writes)
                                 return fail(AppError::credential_store("Platform secure storage failure: test"));
                               auto stored = system.set(e, s);
                               // Only a store that succeeded can be held. The first such store
                               // under a Hold waits for release and then reports "cut off", even
                               // though the secret was written. This is the state a crash right
                               // after the store would leave.
                               if (auto h = hold_after_store; stored && h && h->wait_here())
                                 return fail(AppError::credential_store("cut off"));
                               return stored;
                             },
                             [this, system](std::string_view e) {
                               // Recorded whatever the delete's result, including deletes of
                               // entries that never existed, such as ":contacts" for most
                               // accounts.
                               rec.add("del" + relative(e));
                               return system.del(e);
                             }};
    app->states().manage(services);
    auto hooks = std::make_shared<watch::WatcherHooks>();
    // Reads accounts.json when the watcher starts, to tell whether the account was already saved.
    // "start(saved)" shows the watcher starts only after the save.
    hooks->start = [this](AppHandle&, const std::string& id) {
      auto file = platform::read_file(state->accounts_path);
      bool saved = file && file->find(id) != std::string::npos;
      rec.add(saved ? "start(saved)" : "start(unsaved)");
    };
    // The id is not recorded; each test has a single account whose watcher could stop.
    hooks->stop = [this](AppHandle&, const std::string&) { rec.add("stop"); };
    app->states().manage(hooks);
  }

  test::CallResult call(const std::string& name, json::Value payload) { return test::call(app, name, payload); }
  // A success is rendered as "ok: <json>" so that comparing it with an expected error text fails
  // and shows the answer. A failure's value is the error text.
  std::string error_of(const test::CallResult& r) {
    return r.ok ? "ok: " + json::to_compact(r.value) : r.value.get<std::string>();
  }

  // The next start of the app, on the files and keyring this run left: its
  // clean-up of adds earlier runs never ended.
  void next_start() {
    auto again = std::make_shared<test::TestApp>();
    again->states().manage(
        std::make_shared<AppState>(state->accounts_path, state->mailboxes_root, load_accounts(state->accounts_path)));
    again->states().manage(std::make_shared<AccountServices>());
    test::run_task(again->runtime(), clear_abandoned_adds(again));
  }
  fs::path adds_record() const { return adds_in_progress_file(*state); }
  // A missing record file means no adds are recorded. Otherwise the file is read as a JSON array
  // of id strings.
  std::vector<std::string> recorded_adds() const {
    std::vector<std::string> out;
    auto bytes = platform::read_file(adds_record());
    if (!bytes) return out;
    auto v = json::parse(*bytes);
    for (const auto& e : *v) out.push_back(e.get<std::string>());
    return out;
  }

  // Goes through the list_accounts command rather than the state, so it shows what the interface
  // would see.
  std::vector<AccountConfig> listed() {
    auto r = call("list_accounts", json::Value::object());
    std::vector<AccountConfig> out;
    for (auto& e : r.value) out.push_back(*read_account_config(e));
    return out;
  }
  // Stores through add_account directly: no login check, no secret and no watcher event. Tests
  // rely on the recorder staying empty after a seed.
  AccountConfig seed(AccountConfig a) {
    if (a.id.empty()) a.id = oauth::new_uuid_v4();
    EXPECT_TRUE(test::run_task(app->runtime(), add_account(*state, a)));
    return a;
  }
  // A stored account of `kind` whose name, address and display name are "x";
  // a fresh id unless one is given.
  AccountConfig seed(AccountKind kind, std::string id = {}) {
    AccountConfig a;
    a.id = std::move(id);
    a.kind = kind;
    a.name = a.email = a.display_name = "x";
    return seed(a);
  }
  // Builds the command payload {"input": {...}} with a padded display name. Keys in `extra`
  // replace or add fields; for example {"imap", nullptr} sends an explicit null server.
  static json::Value input(const std::string& kind, const std::string& password,
                           json::Value extra = json::Value::object()) {
    json::Value v = {{"kind", kind}, {"email", "ada@example.com"}, {"displayName", " Ada "}, {"password", password}};
    for (auto& [k, x] : extra.items()) v[k] = x;
    return json::Value{{"input", v}};
  }
  static json::Value server(const std::string& host) { return {{"host", host}, {"port", 143}, {"security", "none"}}; }
};

// ---- no credential store needed --------------------------------------------

// A command whose save fails changes nothing in memory either: what the
// list shows is what a restart would find.
TEST_F(Commands, AFailedSaveLeavesTheListAsItWas) {
  // The initial list is captured before the file is replaced by a folder, so each command's save
  // fails; the prefix check shows the category of that failure.
  AccountConfig a = seed(AccountKind::Imap);
  const auto before = listed();
  fs::remove(state->accounts_path);
  fs::create_directories(state->accounts_path);  // a folder where the file should be
  const std::pair<const char*, json::Value> cases[] = {
      {"update_account", {{"accountId", a.id}, {"changes", {{"name", "renamed"}}}}},
      {"remove_account", {{"accountId", a.id}}},
  };
  for (const auto& [command, args] : cases) {
    // rfind at position 0 succeeds only when the text starts with the prefix.
    EXPECT_EQ(error_of(call(command, args)).rfind("Network error: ", 0), 0u) << command;
    EXPECT_EQ(listed(), before) << command;
  }
  EXPECT_TRUE(rec.take().empty());
}

// Each case is refused on its arguments or account lookup alone: no recorded side effect and no
// browser opened.
TEST_F(Commands, RefusalsBeforeAnyWork) {
  struct Case {
    std::string command;
    json::Value payload;
    std::string text;
  };
  // The array form of `input` is read by position. Three elements fail on length, and nine fail as
  // one too many for the eight fields.
  const Case cases[] = {
      {"add_password_account", json::Value::object(),
       "invalid args `input` for command `add_password_account`: command add_password_account missing required key "
       "input"},
      {"add_password_account", input("microsoft", "pw"), "Use Microsoft sign-in for this account type"},
      {"add_password_account", input("imap", "pw", {{"imap", server("h")}}), "IMAP and SMTP servers are required"},
      {"add_password_account", input("imap", "pw", {{"smtp", server("h")}, {"imap", nullptr}}),
       "IMAP and SMTP servers are required"},
      {"add_password_account", json::Value{{"input", json::Value::array({"imap", nullptr, "e"})}},
       "invalid args `input` for command `add_password_account`: invalid length 3, expected struct NewPasswordAccount "
       "with 8 elements"},
      {"add_password_account",
       json::Value{{"input", json::Value::array({"imap", nullptr, "e", "d", nullptr, "p", nullptr, nullptr, 1})}},
       "invalid args `input` for command `add_password_account`: invalid length 9, expected fewer elements in array"},
      {"add_password_account", json::Value{{"input", {{"kind", "imap"}, {"email", "e"}, {"password", "p"}}}},
       "invalid args `input` for command `add_password_account`: missing field `displayName`"},
      {"add_password_account", input("IMAP", "pw"),
       "invalid args `input` for command `add_password_account`: unknown variant `IMAP`, expected one of `icloud`, "
       "`microsoft`, `gmail`, `imap`"},
      {"update_account", json::Value{{"accountId", "nope"}, {"changes", json::Value::object()}},
       "Account not found: nope"},
      {"update_account", json::Value{{"accountId", "nope"}, {"changes", "x"}},
       "invalid args `changes` for command `update_account`: invalid type: string \"x\", expected struct "
       "AccountChanges"},
      {"update_account", json::Value{{"accountId", "nope"}, {"changes", {{"aliases", {{{"name", "x"}}}}}}},
       "invalid args `changes` for command `update_account`: missing field `email`"},
      {"reauthorize_account", json::Value{{"accountId", "nope"}}, "Account not found: nope"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.payload)), c.text) << c.command << " " << c.payload;
  EXPECT_TRUE(rec.take().empty());
  EXPECT_TRUE(browser.opened_urls().empty());
}

TEST_F(Commands, PasswordAccountsCannotBeReauthorised) {
  // Every password kind, Gmail with an app password included, has no browser sign-in to repeat.
  for (auto kind : {AccountKind::ICloud, AccountKind::Imap, AccountKind::Gmail}) {
    AccountConfig a = seed(kind);
    EXPECT_EQ(error_of(call("reauthorize_account", {{"accountId", a.id}})),
              "This account signs in with a password; change it in the Password field instead");
  }
  EXPECT_TRUE(browser.opened_urls().empty());
}

TEST_F(Commands, ListAnswersTheCompactArrayInListOrder) {
  // An empty list answers "[]".
  EXPECT_EQ(json::to_compact(call("list_accounts", json::Value::object()).value), "[]");
  AccountConfig a;
  a.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  a.kind = AccountKind::Gmail;
  a.name = "n";
  a.email = "e";
  a.display_name = "d";
  a.google_client_id = "g";
  // A client secret held in the record is not part of the listed JSON, which carries only the
  // fields shown in the expected text, in that order.
  a.google_client_secret = "old-secret";  // an older file may carry one
  seed(a);
  EXPECT_EQ(
      json::to_compact(call("list_accounts", json::Value::object()).value),
      R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"gmail","name":"n","email":"e","displayName":"d","googleClientId":"g"}])");
}

TEST_F(Commands, UpdateNormalisesWithoutAPassword) {
  AccountConfig a;
  a.kind = AccountKind::Imap;
  a.name = "Work";
  a.email = "Ada@Example.com";
  a.display_name = "Ada";
  a.default_from = "b@x.org";
  a.aliases = {{std::nullopt, "b@x.org"}};
  a = seed(a);
  // A cached provider entry. An edit drops it even without a password change, as the final
  // emptiness check shows.
  state->providers.value()[a.id] = nullptr;  // a live provider

  struct Step {
    json::Value changes;
    std::string name, display_name;
    std::vector<AccountAddress> aliases;
    std::optional<std::string> default_from;
  };
  const Step steps[] = {
      {{{"name", "   "}, {"displayName", "\u3000Lovelace\u00A0"}},
       "Work",
       "Lovelace",
       {{std::nullopt, "b@x.org"}},
       "b@x.org"},
      {{{"aliases",
         {{{"name", " "}, {"email", " C@x.org "}},
          {{"name", "Dup"}, {"email", "c@X.ORG"}},
          {{"email", "no-at-sign"}},
          {{"name", " Primary "}, {"email", "ada@example.COM"}},
          {{"name", " Dee "}, {"email", "d@x.org"}, {"other", 1}}}}},
       "Work",
       "Lovelace",
       {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}},
       std::nullopt},
      {{{"defaultFrom", " c@X.org "}}, "Work", "Lovelace", {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}}, "C@x.org"},
      {{{"defaultFrom", "   "}}, "Work", "Lovelace", {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}}, std::nullopt},
      {{{"defaultFrom", "Ada@Example.com"}},
       "Work",
       "Lovelace",
       {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}},
       std::nullopt},
      {{{"name", " Home "}, {"password", "  "}, {"aliases", nullptr}},
       "Home",
       "Lovelace",
       {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}},
       std::nullopt},
      // Control characters of a display name are stored as spaces.
      {{{"displayName", "Ada\r\n\tLovelace\x7f"}},
       "Home",
       "Ada   Lovelace",
       {{std::nullopt, "C@x.org"}, {"Dee", "d@x.org"}},
       std::nullopt},
  };
  for (const auto& s : steps) {
    auto r = call("update_account", {{"accountId", a.id}, {"changes", s.changes}});
    ASSERT_TRUE(r.ok) << r.value;
    auto got = *read_account_config(r.value);
    EXPECT_EQ(got.name, s.name) << s.changes;
    EXPECT_EQ(got.display_name, s.display_name) << s.changes;
    EXPECT_EQ(got.aliases, s.aliases) << s.changes;
    EXPECT_EQ(got.default_from, s.default_from) << s.changes;
    // The saved file holds exactly what the answer returned.
    EXPECT_EQ(load_accounts(state->accounts_path).at(0), got);
  }
  EXPECT_TRUE(state->providers.value().empty());
  EXPECT_TRUE(rec.take().empty());  // no check, no secret, no watcher restart
}

TEST_F(Commands, OAuthAccountsHaveNoPasswordToChange) {
  // The whole edit is refused, so the accompanying rename is not saved either.
  AccountConfig a = seed(AccountKind::Microsoft);
  EXPECT_EQ(error_of(call("update_account", {{"accountId", a.id}, {"changes", {{"name", "New"}, {"password", "pw"}}}})),
            "This account signs in through its provider and has no password to change");
  EXPECT_EQ(listed().at(0).name, "x");  // none of the other changes saved
  EXPECT_TRUE(rec.take().empty());
}

TEST_F(Commands, RemovingAnUnknownIdDeletesNothing) {
  // An id that is no UUID, as a hand-edited accounts.json could hold.
  seed(AccountKind::Imap, "..");  // a hand-edited file can hold anything
  fs::create_directories(state->mailboxes_root / "keep");
  auto before = *platform::read_file(state->accounts_path);
  // A well-formed id that is not listed: the answer is null, the file stays byte for byte the
  // same, and no watcher stop or delete is recorded.
  auto r = call("remove_account", {{"accountId", "00000000-0000-4000-8000-000000000000"}});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(*platform::read_file(state->accounts_path), before);
  EXPECT_TRUE(rec.take().empty());
  // The listed odd id goes from the list, but names no folder and no entry.
  r = call("remove_account", {{"accountId", ".."}});
  ASSERT_TRUE(r.ok);
  // Removing the odd id stops its watcher, but its id is not used for any keyring delete. The
  // check on the neighbouring "keep" folder shows no folder was removed on its behalf.
  EXPECT_EQ(rec.take(), std::vector<std::string>{"stop"});
  EXPECT_TRUE(fs::exists(state->mailboxes_root / "keep"));
  EXPECT_TRUE(listed().empty());
}

// ---- with the credential store ---------------------------------------------

TEST_F(Commands, AddPasswordAccountChecksStoresSavesThenWatches) {
  // Skips the test when no Secret Service is reachable.
  NEEDS_KEYRING();
  // The Gmail app password loses every space, no-break space and tab. The given IMAP server is
  // replaced by Gmail's fixed servers, and a blank username and blank name are dropped, giving the
  // default name "Gmail".
  auto r = call("add_password_account", input("gmail", " abcd efgh\u00A0ijkl\tmnop ",
                                              {{"imap", server("ignored")}, {"username", "  "}, {"name", " "}}));
  ASSERT_TRUE(r.ok) << r.value;
  // The order is the rule: the login check passes, then the secret is stored, then the record is
  // saved, then the watcher starts.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"check:abcdefghijklmnop", "set", "start(saved)"}));
  auto a = *read_account_config(r.value);
  EXPECT_TRUE(oauth::is_uuid_text(a.id));
  EXPECT_EQ(a.name, "Gmail");
  EXPECT_EQ(a.display_name, "Ada");
  EXPECT_FALSE(a.username);
  EXPECT_EQ(a.imap, (ServerConfig{"imap.gmail.com", 993, Security::Tls}));
  EXPECT_EQ(a.smtp, (ServerConfig{"smtp.gmail.com", 465, Security::Tls}));
  // The answer never carries the password.
  EXPECT_EQ(json::to_compact(r.value).find("password"), std::string::npos);
  EXPECT_EQ(*platform::keyring_get(a.id), "abcdefghijklmnop");
  EXPECT_EQ(load_accounts(state->accounts_path), std::vector<AccountConfig>{a});
  (void)platform::delete_credential(a.id);
}

TEST_F(Commands, PasswordAccountNamesAndPasswords) {
  NEEDS_KEYRING();
  struct Case {
    std::string kind;
    json::Value extra;
    std::string password;
    std::string name;
    std::string checked_password;
  };
  const json::Value servers = {{"imap", server("imap.local")}, {"smtp", server("smtp.local")}};
  auto with = [&](json::Value more) {
    json::Value v = servers;
    for (auto& [k, x] : more.items()) v[k] = x;
    return v;
  };
  const Case cases[] = {
      {"icloud", json::Value::object(), " a b ", "iCloud", "a b"},
      {"imap", with({{"email", "me@one.example"}}), "pw", "one.example", "pw"},
      {"imap", with({{"email", "nobody"}}), "pw", "Mail", "pw"},
      {"imap", with({{"email", "a@b@c"}}), "pw", "b", "pw"},
      {"imap", with({{"email", "me@"}}), "pw", "", "pw"},
      {"imap", with({{"email", "me@host "}}), "pw", "host ", "pw"},
      {"imap", with({{"name", " Mine "}}), "pw", " Mine ", "pw"},
  };
  for (const auto& c : cases) {
    auto r = call("add_password_account", input(c.kind, c.password, c.extra));
    ASSERT_TRUE(r.ok) << r.value;
    auto a = *read_account_config(r.value);
    EXPECT_EQ(a.name, c.name) << c.extra;
    EXPECT_EQ(rec.take().at(0), "check:" + c.checked_password);
    if (c.kind == "imap") {
      EXPECT_EQ(a.imap->host, "imap.local");
    }
    (void)platform::delete_credential(a.id);
  }
}

TEST_F(Commands, AddPasswordAccountFailuresLeaveWhatTheyShould) {
  NEEDS_KEYRING();
  // A refused login stores nothing and saves nothing: accounts.json is never created.
  checker->refuse(AppError::auth("The server rejected the username or password."));
  auto r = call("add_password_account", input("icloud", "pw"));
  EXPECT_EQ(error_of(r), "Authentication failed: The server rejected the username or password.");
  EXPECT_EQ(rec.take(), std::vector<std::string>{"check:pw"});
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(fs::exists(state->accounts_path));

  // A new checker clears the refusal, which FakeChecker never drops.
  checker = std::make_shared<FakeChecker>(rec);
  services->login_checker = checker;
  fail_credential_writes = true;
  EXPECT_EQ(error_of(call("add_password_account", input("icloud", "pw"))),
            "Credential store error: Platform secure storage failure: test");
  // The store fails after "set" is recorded, and the add deletes both the account's entry and its
  // client entry.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"check:pw", "set", "del", "del:client"}));
  EXPECT_TRUE(listed().empty());

  // accounts.json cannot be written: not listed, its password gone again, no watcher.
  fail_credential_writes = false;
  // A folder in place of accounts.json makes the save fail after the password is stored. The
  // stored password is deleted again and no watcher is started.
  fs::create_directories(state->accounts_path);
  r = call("add_password_account", input("icloud", "pw"));
  EXPECT_EQ(error_of(r).rfind("Network error: ", 0), 0u) << error_of(r);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"check:pw", "set", "del", "del:client"}));
  EXPECT_TRUE(listed().empty());
}

TEST_F(Commands, PasswordChangeChecksStoresSavesAndRestartsTheWatcher) {
  NEEDS_KEYRING();
  // A seeded Gmail record with a password entry stands for an app-password account.
  AccountConfig a = seed(AccountKind::Gmail);  // an app-password Gmail account
  ASSERT_TRUE(platform::keyring_set(a.id, "old"));
  state->providers.value()[a.id] = nullptr;

  checker->refuse(AppError::auth("no"));
  EXPECT_EQ(
      error_of(call("update_account", {{"accountId", a.id}, {"changes", {{"password", " new "}, {"name", "N"}}}})),
      "Authentication failed: no");
  // The refused check leaves the old password, the old name and the cached provider in place.
  EXPECT_EQ(*platform::keyring_get(a.id), "old");
  EXPECT_EQ(listed().at(0).name, "x");
  EXPECT_EQ(state->providers.value().size(), 1u);
  rec.take();

  services->login_checker = checker = std::make_shared<FakeChecker>(rec);
  auto r = call("update_account", {{"accountId", a.id}, {"changes", {{"password", " new "}, {"name", "N"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  // The new password is trimmed for the check. The watcher is stopped and restarted only after the
  // save, and the cached provider is dropped.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"check:new", "set", "stop", "start(saved)"}));
  EXPECT_EQ(*platform::keyring_get(a.id), "new");
  EXPECT_TRUE(state->providers.value().empty());
  (void)platform::delete_credential(a.id);
}

// A password change whose accounts.json save fails puts back the password
// it replaced, only when that one could be read; else the new one, which
// passed the login check, stays and the answer says so.
TEST_F(Commands, AFailedPasswordChangePutsBackOnlyWhatItRead) {
  NEEDS_KEYRING();
  struct Case {
    const char* what;
    bool had_old;      // a password was stored before the change
    bool read_fails;   // the keyring cannot be read at the change
    bool save_fails;   // accounts.json cannot be written
    const char* left;  // what the keyring holds afterwards; null: nothing
    const char* answer;
  };
  // Built from the injected read error, so the expected answer depends on the locked-keyring text
  // used in SetUp.
  const char* kept =
      "The new password stayed in the keyring (the previous one could not be read: Authentication "
      "failed: no stored credentials (Cannot get secret of a locked object)), so the account signs in "
      "with it; the other changes were not saved.";
  // A non-null answer means failure whose text starts with "Network error: " and ends with it; ""
  // accepts any ending. "read, save fails" puts "old" back. With nothing stored before, the new
  // entry is deleted. When the old one cannot be read, "new" stays and the answer says so.
  const Case cases[] = {
      {"read, saved", true, false, false, "new", nullptr},
      {"read, save fails", true, false, true, "old", ""},
      {"none before, save fails", false, false, true, nullptr, ""},
      {"unreadable, saved", true, true, false, "new", nullptr},
      {"unreadable, save fails", true, true, true, "new", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AccountConfig a = seed(AccountKind::Imap);
    if (c.had_old) {
      ASSERT_TRUE(platform::keyring_set(a.id, "old"));
    }
    if (c.save_fails) {
      fs::remove(state->accounts_path);
      fs::create_directories(state->accounts_path);
    }
    fail_credential_reads = c.read_fails;
    auto r = call("update_account", {{"accountId", a.id}, {"changes", {{"password", "new"}, {"name", "N"}}}});
    fail_credential_reads = false;
    // Removes the folder (or the file) so the next case's seed can write accounts.json again.
    fs::remove_all(state->accounts_path);
    if (!c.answer) {
      EXPECT_TRUE(r.ok) << r.value;
    } else {
      ASSERT_FALSE(r.ok);
      const std::string answer = r.value.get<std::string>();
      EXPECT_EQ(answer.rfind("Network error: ", 0), 0u) << answer;
      EXPECT_TRUE(answer.ends_with(c.answer)) << answer;
    }
    auto left = platform::keyring_get(a.id);
    // Compares "entry exists with this text" against "no entry", without caring how a missing
    // entry is reported.
    EXPECT_EQ(left ? std::optional<std::string>(*left) : std::nullopt,
              c.left ? std::optional<std::string>(c.left) : std::nullopt);
    (void)platform::delete_credential(a.id);
  }
}

TEST_F(Commands, AnEditRacingARemovalDoesNotBringTheAccountBack) {
  NEEDS_KEYRING();
  AccountConfig a = seed(AccountKind::Imap);
  // The account is removed while the edit's login check runs.
  struct RemovingChecker : LoginChecker {
    Commands* t;
    std::string id;
    // Removes the account in the middle of the edit's login check, after the edit has looked it
    // up.
    Task<Result<void>> check(const AccountConfig&, std::optional<std::string>) override {
      auto r = co_await remove_account(t->app, t->state, t->app->state<recent::RecentAddresses>(), id);
      (void)r;
      co_return Result<void>{};
    }
  };
  auto racing = std::make_shared<RemovingChecker>();
  racing->t = this;
  racing->id = a.id;
  services->login_checker = racing;
  // The edit notices the account has gone before saving, so it does not write the record back.
  EXPECT_EQ(error_of(call("update_account", {{"accountId", a.id}, {"changes", {{"password", "new"}}}})),
            "Account not found: " + a.id);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(load_accounts(state->accounts_path).empty());
  EXPECT_FALSE(platform::keyring_get(a.id));  // the password stored meanwhile went too
  // The removal's stop and deletes come first. Then the edit stores its password ("set") and
  // deletes it again on finding the account gone, so no entry is left.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"stop", "del", "del:contacts", "del:client", "set", "del"}));
}

TEST_F(Commands, AHandEditedIdReachesNoOtherSecret) {
  NEEDS_KEYRING();
  // A listed account whose id looks like the name of some other stored secret.
  AccountConfig odd = seed(AccountKind::Imap, "ai:qv-test-provider");
  ASSERT_TRUE(platform::keyring_set(odd.id, "api-key"));
  // The password change is refused as "not found", so the stored secret under that name is never
  // overwritten.
  EXPECT_EQ(error_of(call("update_account", {{"accountId", odd.id}, {"changes", {{"password", "pw"}}}})),
            "Account not found: ai:qv-test-provider");
  ASSERT_TRUE(call("remove_account", {{"accountId", odd.id}}).ok);
  // Removal stops the watcher but deletes no entry named by this id.
  EXPECT_EQ(rec.take(), std::vector<std::string>{"stop"});
  EXPECT_EQ(*platform::keyring_get(odd.id), "api-key");
  EXPECT_TRUE(listed().empty());
  (void)platform::delete_credential(odd.id);
}

TEST_F(Commands, RemoveDeletesEverythingOfTheAccount) {
  NEEDS_KEYRING();
  AccountConfig a = seed(AccountKind::Imap);
  AccountConfig other = a;
  other.id = oauth::new_uuid_v4();
  seed(other);
  // Only the contacts entry exists, and every removal delete is still attempted and recorded.
  ASSERT_TRUE(platform::keyring_set(a.id + ":contacts", "grant"));  // only one of the entries exists
  fs::create_directories(state->mailboxes_root / a.id / "x");
  fs::create_directories(state->mailboxes_root / other.id);
  // A cached provider that the removal must drop.
  state->providers.value()[a.id] = nullptr;
  auto recent = app->state<recent::RecentAddresses>();
  recent->entries[a.id] = {{"x@y.org", {"X", "x@y.org", 1}}};
  recent->entries[other.id] = {};
  recent->seeded = {a.id, other.id};

  auto r = call("remove_account", {{"accountId", a.id}});
  ASSERT_TRUE(r.ok);
  // The account's recent addresses are forgotten, the other account's kept.
  EXPECT_EQ(recent->entries.count(a.id), 0u);
  // The removed account's id also leaves the seeded set, not only the entries map.
  EXPECT_EQ(recent->seeded, std::set<std::string>{other.id});
  EXPECT_EQ(recent->entries.count(other.id), 1u);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"stop", "del", "del:contacts", "del:client"}));
  EXPECT_FALSE(platform::keyring_get(a.id + ":contacts"));
  EXPECT_FALSE(fs::exists(state->mailboxes_root / a.id));
  EXPECT_TRUE(fs::exists(state->mailboxes_root / other.id));
  EXPECT_TRUE(state->providers.value().empty());
  // The other account's record, folder and recent addresses stay as they were.
  EXPECT_EQ(load_accounts(state->accounts_path), std::vector<AccountConfig>{other});
}

// A refresh that the token endpoint answers only after the account was
// removed writes nothing back: no secret of the account remains.
TEST_F(Commands, ARefreshEndingAfterTheRemovalLeavesNoSecret) {
  NEEDS_KEYRING();
  AccountConfig a = seed(AccountKind::Microsoft);
  // An expired token set (expiry 0), so get_access_token has to refresh.
  ASSERT_TRUE(platform::keyring_set(a.id, *oauth::serialize_token_set({"at", "rt", 0, std::nullopt})));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> reached;
  // The fake token endpoint signals arrival, then withholds its answer until the test releases it
  // after the removal.
  providers.server().route("POST", "/google/token", [&, released](const test::HttpRequest&) {
    reached.set_value();
    released.wait();  // the endpoint holds the answer until the removal has run
    return HttpReply::json(200, R"({"access_token":"at-2","refresh_token":"rt-2","expires_in":3600})");
  });
  // A token manager made directly for the account, standing in for one a running provider would
  // hold.
  auto holder = std::make_shared<oauth::TokenManager>(
      a.id, oauth::google_oauth_config("gid", std::nullopt, providers.endpoints()), oauth::CredentialAccess::system(),
      std::chrono::seconds(10), &app->runtime());
  // The refresh runs on its own thread so the test thread can issue the removal while the refresh
  // waits on the endpoint.
  std::thread refresh([&] {
    (void)test::run_task(app->runtime(), [](std::shared_ptr<oauth::TokenManager> h) -> Task<Result<std::string>> {
      co_return co_await h->get_access_token();
    }(holder));
  });
  // Guarantees the removal happens while the refresh is in flight, not before it starts.
  reached.get_future().wait();
  auto r = call("remove_account", {{"accountId", a.id}});
  release.set_value();
  // Joined before the check, so any write-back by the refresh would already have happened.
  refresh.join();
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(platform::keyring_get(a.id));
}

TEST_F(Commands, MicrosoftSignInStoresTokensThenSavesThenWatches) {
  NEEDS_KEYRING();
  // The client id is trimmed, but the tenant keeps its spaces and is percent-encoded into the
  // token path. A blank name gives the default "Outlook".
  auto r = call("add_microsoft_account", {{"clientId", "  my-app  "}, {"tenant", " contoso "}, {"name", " "}});
  ASSERT_TRUE(r.ok) << r.value;
  // A Microsoft add has no login check: tokens are stored, the record saved, then the watcher
  // started.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "start(saved)"}));
  auto a = *read_account_config(r.value);
  EXPECT_EQ(a.kind, AccountKind::Microsoft);
  EXPECT_EQ(a.name, "Outlook");
  EXPECT_EQ(a.email, "ada@example.com");
  EXPECT_EQ(a.display_name, "Ada Lovelace");
  EXPECT_EQ(a.ms_client_id, "my-app");
  EXPECT_EQ(a.ms_tenant, " contoso ");
  EXPECT_FALSE(a.imap);
  auto token_req = providers.token_requests().at(0);
  EXPECT_EQ(token_req.path, "/ms/%20contoso%20/oauth2/v2.0/token");
  EXPECT_EQ(token_req.form_map()["client_id"], "my-app");
  auto graph = providers.server().requests();
  auto me = std::find_if(graph.begin(), graph.end(), [](auto& q) { return q.path == "/graph/me"; });
  ASSERT_NE(me, graph.end());
  // The profile request asks only for the three fields and carries the access token from the fake
  // token reply.
  EXPECT_EQ(me->query, "$select=displayName,mail,userPrincipalName");
  EXPECT_EQ(me->header("authorization"), "Bearer at-1");
  auto stored = oauth::parse_token_set(*platform::keyring_get(a.id));
  EXPECT_EQ(stored->access_token, "at-1");
  (void)platform::delete_credential(a.id);
}

TEST_F(Commands, MicrosoftProfileForms) {
  NEEDS_KEYRING();
  // Without a clientId the built-in application signs in: a setting, empty unless configured.
  ::setenv("QUORVANE_MICROSOFT_CLIENT_ID", "builtin-app", 1);
  struct Case {
    int status;
    std::string body;
    std::string email, display_name;  // or, with an empty display_name, the error
  };
  // A null mail falls back to the user principal name for both address and display name. An empty
  // mail is kept as "", so it does not fall back. A non-string display name leaves both empty. For
  // the failing replies the email field holds the expected error text.
  const Case cases[] = {
      {200, R"({"mail":null,"userPrincipalName":"upn@x.org"})", "upn@x.org", "upn@x.org"},
      {200, R"({"mail":"","userPrincipalName":"upn@x.org","displayName":"D"})", "", "D"},
      {200, R"({"displayName":7})", "", ""},
      {500, R"({"error":{}})",
       "HTTP error: HTTP status server error (500 Internal Server Error) for url (" + providers.server().base_url() +
           "/graph/me?$select=displayName,mail,userPrincipalName)",
       ""},
      {200, "not json", "HTTP error: error decoding response body", ""},
  };
  for (const auto& c : cases) {
    providers.graph_me(c.status, c.body);
    BrowserStandIn b;
    services->opener = b.opener();
    auto r = call("add_microsoft_account", json::Value::object());
    // The two failing replies store nothing, since the profile is read before any secret is
    // written.
    if (c.status != 200 || c.body == "not json") {
      EXPECT_EQ(error_of(r), c.email);
      EXPECT_TRUE(rec.take().empty());  // nothing stored
      continue;
    }
    ASSERT_TRUE(r.ok) << r.value;
    auto a = *read_account_config(r.value);
    EXPECT_EQ(a.email, c.email);
    EXPECT_EQ(a.display_name, c.display_name);
    // With no tenant given, "common" is used.
    EXPECT_EQ(a.ms_tenant, "common");
    EXPECT_EQ(a.ms_client_id, "builtin-app");
    rec.take();
    (void)platform::delete_credential(a.id);
  }
  ::unsetenv("QUORVANE_MICROSOFT_CLIENT_ID");
  // Without the variable, a blank clientId leaves no application to sign in with.
  EXPECT_EQ(error_of(call("add_microsoft_account", {{"clientId", " "}})),
            "No built-in Microsoft application is configured. Enter your own application (client) ID.");
}

TEST_F(Commands, GoogleSignInKeepsTheSecretOutOfTheFile) {
  NEEDS_KEYRING();
  // The client id and secret are trimmed; the name is kept untrimmed.
  auto r = call("add_google_account", {{"clientId", " gid "}, {"clientSecret", " gsecret "}, {"name", " Mine "}});
  ASSERT_TRUE(r.ok) << r.value;
  // Both the tokens and the client secret are stored before the login check, which therefore finds
  // the tokens present.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "set:client", "check:stored(present)", "start(saved)"}));
  auto a = *read_account_config(r.value);
  EXPECT_EQ(a.name, " Mine ");
  EXPECT_EQ(a.email, "ada@gmail.com");
  EXPECT_EQ(a.display_name, "Ada");
  EXPECT_EQ(a.google_client_id, "gid");
  EXPECT_FALSE(a.google_client_secret);
  // The client secret is absent from accounts.json and held in its own keyring entry, from which
  // google_client_secret_for reads it.
  EXPECT_EQ(platform::read_file(state->accounts_path)->find("gsecret"), std::string::npos);
  EXPECT_EQ(*platform::keyring_get(client_secret_entry(a.id)), "gsecret");
  EXPECT_EQ(google_client_secret_for(a), "gsecret");
  EXPECT_EQ(providers.token_requests().at(0).form_map()["client_secret"], "gsecret");
  auto auth = browser.last_authorization_params();
  EXPECT_EQ(auth["access_type"], "offline");
  EXPECT_EQ(auth["prompt"], "consent");
  // A new add sends no login hint, since there is no address to hint yet.
  EXPECT_EQ(auth.count("login_hint"), 0u);
  (void)platform::delete_credential(a.id);
  (void)platform::delete_credential(client_secret_entry(a.id));
}

TEST_F(Commands, GoogleSignInFailures) {
  NEEDS_KEYRING();
  struct Case {
    std::function<void()> arrange;
    std::string error;
    std::vector<std::string> events;
  };
  // The first three failures come from the token or profile replies, before anything is stored, so
  // nothing is recorded. Only the refused login check happens after both entries are stored, and
  // both are deleted again.
  const Case cases[] = {
      {[&] {
         providers.token_json(
             200,
             R"({"access_token":"a","refresh_token":"r","expires_in":99,"scope":"openid https://mail.google.com"})");
       },
       "Authentication failed: Google didn't grant access to your mail. Try again, and on the consent screen check the "
       "box "
       "for \"Read, compose, send, and permanently delete all your email from Gmail\".",
       {}},
      {[&] { providers.userinfo(200, R"({"email":null,"name":"N"})"); },
       "Authentication failed: Google didn't return the account's email address",
       {}},
      {[&] { providers.userinfo(401, R"({})"); },
       "HTTP error: HTTP status client error (401 Unauthorized) for url (" + providers.server().base_url() +
           "/userinfo)",
       {}},
      {[&] { checker->refuse(AppError::auth("Gmail rejected the Google sign-in.")); },
       "Authentication failed: Gmail rejected the Google sign-in.",
       {"set", "set:client", "check:stored(present)", "del", "del:client"}},
  };
  for (const auto& c : cases) {
    // Every case starts from working replies, and its arrange step then breaks one part.
    providers.token_json(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})");
    providers.userinfo(200, R"({"email":"ada@gmail.com"})");
    services->login_checker = checker = std::make_shared<FakeChecker>(rec);
    c.arrange();
    BrowserStandIn b;
    services->opener = b.opener();
    // The add with client secret "s" stores it as the ":client" entry, so the refused case deletes
    // it too.
    EXPECT_EQ(error_of(call("add_google_account", {{"clientId", "gid"}, {"clientSecret", "s"}})), c.error);
    EXPECT_EQ(rec.take(), c.events);
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(fs::exists(state->accounts_path));
}

// An add that a quit, a closed window or a crash cuts off before its
// account is listed: what it stored is in the keyring while it runs, and the
// next start removes it.
TEST_F(Commands, AnAddCutOffBeforeItsAccountIsListedLeavesNoSecretAfterTheNextStart) {
  NEEDS_KEYRING();
  struct Case {
    const char* what;
    // Whether the hold uses the checker's pause or the store lambda's Hold. A Microsoft add has no
    // check, so it must be held after its store.
    bool in_check;  // held in the login check, else right after its first secret is stored
    std::string command;
    json::Value payload;
    std::vector<std::string> stored;  // entry names after the new id
  };
  // The Google case without a client secret stores only the token entry.
  const Case cases[] = {
      {"a Google sign-in's login check",
       true,
       "add_google_account",
       json::Value{{"clientId", "gid"}, {"clientSecret", "gsecret"}},
       {"", ":client"}},
      {"a Google sign-in without a client secret", true, "add_google_account", json::Value{{"clientId", "gid"}}, {""}},
      {"a Microsoft sign-in once its tokens are stored",
       false,
       "add_microsoft_account",
       json::Value{{"clientId", "my-app"}},
       {""}},
      {"a password account once its password is stored", false, "add_password_account", input("icloud", "pw"), {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    providers.token_json(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})");
    providers.userinfo(200, R"({"email":"ada@gmail.com"})");
    BrowserStandIn b;
    services->opener = b.opener();
    services->login_checker = checker = std::make_shared<FakeChecker>(rec);
    // One Hold per case. Its `reached` future is taken before the call starts, so the signal
    // cannot be missed.
    auto hold = std::make_shared<Hold>();
    if (c.in_check)
      checker->pause = [hold] { hold->wait_here(); };
    else
      hold_after_store = hold;
    auto reached = hold->reached.get_future();
    // Starts the command from window "main" without waiting for its answer.
    auto answer = test::start_call(app, "main", c.command, c.payload);
    // Bounded, so an add that never reaches the hold fails the test instead of hanging it.
    ASSERT_EQ(reached.wait_for(20s), std::future_status::ready);

    // The add's id is recorded before it stores anything, which is how the next start finds its
    // secrets.
    const auto recorded = recorded_adds();
    ASSERT_EQ(recorded.size(), 1u);
    const std::string id = recorded[0];
    for (const auto& e : c.stored) EXPECT_TRUE(platform::keyring_get(id + e)) << e;

    next_start();
    for (const auto& e : {std::string(), std::string(":client")}) {
      auto left = platform::keyring_get(id + e);
      // The entry must be reported as missing; any other read error fails the check.
      EXPECT_TRUE(!left && platform::is_missing_entry(left.error())) << e;
    }
    EXPECT_FALSE(fs::exists(adds_record()));

    // Let the held call end (it fails: this run's add never lists its account).
    checker->refuse(AppError::auth("cut off"));
    hold->release.set_value();
    EXPECT_FALSE(test::answer_of(answer).ok);
    // Cleared so the next case's store is not held.
    hold_after_store = nullptr;
    rec.take();
  }
  EXPECT_TRUE(listed().empty());
}

// The next start removes the secrets of recorded adds whose account is not
// listed, and nothing else: not a listed account's, not an entry the record
// does not name, not one under a name that is no account id.
TEST_F(Commands, TheNextStartRemovesOnlyWhatAnUnfinishedAddLeft) {
  NEEDS_KEYRING();
  const AccountConfig listed_one = seed(AccountKind::Imap);
  const std::string abandoned = oauth::new_uuid_v4(), unrecorded = oauth::new_uuid_v4();
  struct Case {
    std::string entry;
    bool recorded;
    bool stays;
  };
  // Recorded ids whose account is not listed lose their entry and ":client" entry. A listed
  // account, an unrecorded id and a recorded name that is no account id all keep theirs.
  const Case cases[] = {
      {abandoned, true, false},    {client_secret_entry(abandoned), true, false},
      {listed_one.id, true, true}, {client_secret_entry(listed_one.id), true, true},
      {unrecorded, false, true},   {"ai:qv-test-provider", true, true},
  };
  json::Value record = json::Value::array();
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::keyring_set(c.entry, "secret of " + c.entry));
    // The record names only account ids; the ":client" entries are reached through them.
    if (c.recorded && c.entry.find(":client") == std::string::npos) record.push_back(c.entry);
  }
  ASSERT_TRUE(platform::write_atomic(adds_record(), json::to_compact(record)));

  next_start();
  for (const auto& c : cases) {
    EXPECT_EQ(platform::keyring_get(c.entry).has_value(), c.stays) << c.entry;
    (void)platform::delete_credential(c.entry);
  }
  // Every recorded add is settled: gone, listed, or no add of ours.
  EXPECT_FALSE(fs::exists(adds_record()));

  // A record that does not read as one names nothing.
  ASSERT_TRUE(platform::keyring_set(abandoned, "tokens"));
  // An object instead of an array is not read as a record, so the clean-up leaves the stored
  // tokens in place.
  ASSERT_TRUE(platform::write_atomic(adds_record(), "{\"" + abandoned + "\": true}"));
  next_start();
  EXPECT_TRUE(platform::keyring_get(abandoned));
  (void)platform::delete_credential(abandoned);
}

TEST_F(Commands, ReauthoriseMicrosoft) {
  NEEDS_KEYRING();
  AccountConfig a;
  a.kind = AccountKind::Microsoft;
  a.name = "Outlook";
  // The reauthorisation still matches this against the fake profile's address.
  a.email = "ADA@example.com";  // ASCII case differs from the profile's address
  a.display_name = "Ada";
  a.ms_client_id = "app-1";
  a = seed(a);
  auto file_before = *platform::read_file(state->accounts_path);
  state->providers.value()[a.id] = nullptr;

  auto r = call("reauthorize_account", {{"accountId", a.id}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(*read_account_config(r.value), a);
  // Only the tokens change: no login check for Microsoft, the watcher restarts, accounts.json is
  // byte for byte unchanged and the cached provider is dropped.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "stop", "start(saved)"}));
  EXPECT_EQ(*platform::read_file(state->accounts_path), file_before);
  EXPECT_TRUE(state->providers.value().empty());
  auto auth = browser.last_authorization_params();
  // The stored address is sent as the hint, in its stored spelling.
  EXPECT_EQ(auth["login_hint"], "ADA@example.com");
  EXPECT_EQ(auth["client_id"], "app-1");
  EXPECT_EQ(providers.token_requests().at(0).path, "/ms/common/oauth2/v2.0/token");

  // Without a recorded application and tenant: the built-in one and "common".
  AccountConfig bare = a;
  bare.id = oauth::new_uuid_v4();
  bare.ms_client_id.reset();
  seed(bare);
  ::setenv("QUORVANE_MICROSOFT_CLIENT_ID", "builtin-app", 1);
  BrowserStandIn first;
  services->opener = first.opener();
  ASSERT_TRUE(call("reauthorize_account", {{"accountId", bare.id}}).ok);
  ::unsetenv("QUORVANE_MICROSOFT_CLIENT_ID");
  EXPECT_EQ(first.last_authorization_params()["client_id"], "builtin-app");
  EXPECT_EQ(providers.token_requests().back().path, "/ms/common/oauth2/v2.0/token");
  rec.take();
  (void)platform::delete_credential(bare.id);

  // The next profile names another address, so the reauthorisation is refused before any store is
  // recorded.
  providers.graph_me(200, R"({"mail":"eve@example.com"})");
  BrowserStandIn b;
  services->opener = b.opener();
  EXPECT_EQ(error_of(call("reauthorize_account", {{"accountId", a.id}})),
            "Authentication failed: You signed in as eve@example.com, but this account is ADA@example.com. Sign in "
            "again with ADA@example.com, or add eve@example.com as a new account.");
  EXPECT_TRUE(rec.take().empty());
  (void)platform::delete_credential(a.id);
}

TEST_F(Commands, ReauthoriseGmailPutsTheOldTokensBackWhenImapRefuses) {
  NEEDS_KEYRING();
  AccountConfig a;
  a.kind = AccountKind::Gmail;
  a.name = "Gmail";
  a.email = "ada@gmail.com";
  a.display_name = "Ada";
  a.google_client_id = "gid";
  // The reauthorisation's token request must use this secret from the record.
  a.google_client_secret = "file-secret";  // from an older accounts.json
  a = seed(a);
  ASSERT_TRUE(platform::keyring_set(a.id, "old-tokens"));

  checker->refuse(AppError::auth("Gmail rejected the Google sign-in."));
  EXPECT_EQ(error_of(call("reauthorize_account", {{"accountId", a.id}})),
            "Authentication failed: Gmail rejected the Google sign-in.");
  // The new tokens are stored, the check fails, and the old text is written back with a second
  // "set".
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "check:stored(present)", "set"}));
  EXPECT_EQ(*platform::keyring_get(a.id), "old-tokens");
  EXPECT_EQ(providers.token_requests().at(0).form_map()["client_secret"], "file-secret");

  // Without an old text to put back, the entry goes.
  (void)platform::delete_credential(a.id);
  BrowserStandIn b;
  services->opener = b.opener();
  EXPECT_FALSE(call("reauthorize_account", {{"accountId", a.id}}).ok);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "check:stored(present)", "del"}));
  EXPECT_FALSE(platform::keyring_get(a.id));

  // An old text that could not be read is not put back as none: the new
  // sign-in stays, and the answer says so.
  ASSERT_TRUE(platform::keyring_set(a.id, "old-tokens"));
  // The old entry exists but cannot be read, so the new tokens stay and no second write happens.
  fail_credential_reads = true;
  BrowserStandIn unread;
  services->opener = unread.opener();
  auto kept = call("reauthorize_account", {{"accountId", a.id}});
  fail_credential_reads = false;
  EXPECT_EQ(error_of(kept),
            "Authentication failed: Gmail rejected the Google sign-in. The new sign-in stayed in the keyring (the "
            "previous one could not be read: Authentication failed: no stored credentials (Cannot get secret of a "
            "locked object)).");
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "check:stored(present)"}));
  EXPECT_EQ(oauth::parse_token_set(*platform::keyring_get(a.id))->access_token, "at-1");

  services->login_checker = checker = std::make_shared<FakeChecker>(rec);
  BrowserStandIn c;
  services->opener = c.opener();
  auto r = call("reauthorize_account", {{"accountId", a.id}});
  ASSERT_TRUE(r.ok) << r.value;
  // After a passed check the watcher is stopped and restarted; the tokens are the new ones.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "check:stored(present)", "stop", "start(saved)"}));
  EXPECT_EQ(oauth::parse_token_set(*platform::keyring_get(a.id))->access_token, "at-1");
  (void)platform::delete_credential(a.id);
}

// ---- what other windows hear, and overlapping commands ---------------------

// Each change of the list is told to every window, whichever window asked
// for it; a command that changed nothing tells nobody.
TEST_F(Commands, EveryChangeOfTheListIsAnnouncedToAllWindows) {
  NEEDS_KEYRING();
  std::string id;
  json::Value record;
  struct Step {
    const char* what;
    std::function<void()> run;
    // Builds the expected payload after the step has run, when `id` and `record` are known.
    std::function<json::Value()> heard;  // null: nothing is announced
  };
  const Step steps[] = {
      {"add",
       [&] {
         auto r = call("add_password_account", input("icloud", "pw"));
         ASSERT_TRUE(r.ok) << r.value;
         record = r.value;
         id = record["id"].get<std::string>();
       },
       [&] {
         return json::Value{{"accountId", id}, {"account", record}};
       }},
      {"refused add",
       [&] {
         // The refused add fails its login check, so it never reaches the list and announces
         // nothing.
         checker->refuse(AppError::auth("no"));
         EXPECT_FALSE(
             call("add_password_account", input("imap", "pw", {{"imap", server("h")}, {"smtp", server("h")}})).ok);
         services->login_checker = checker = std::make_shared<FakeChecker>(rec);
       },
       nullptr},
      {"edit",
       [&] {
         auto r = call("update_account", {{"accountId", id}, {"changes", {{"name", "Home"}}}});
         ASSERT_TRUE(r.ok) << r.value;
         record = r.value;
         EXPECT_EQ(record["name"], "Home");
       },
       [&] {
         return json::Value{{"accountId", id}, {"account", record}};
       }},
      {"refused edit",
       [&] {
         checker->refuse(AppError::auth("no"));
         EXPECT_FALSE(call("update_account", {{"accountId", id}, {"changes", {{"password", "x"}}}}).ok);
         services->login_checker = checker = std::make_shared<FakeChecker>(rec);
       },
       nullptr},
      {"remove of an unknown id",
       [&] {
         EXPECT_TRUE(call("remove_account", {{"accountId", "nope"}}).ok);
       },
       nullptr},
      {"remove",
       [&] {
         EXPECT_TRUE(call("remove_account", {{"accountId", id}}).ok);
       },
       [&] {
         return json::Value{{"accountId", id}, {"account", nullptr}};
       }},
  };
  // Index of the first event not yet examined, so each step looks only at the events it caused.
  size_t seen = 0;
  for (const auto& step : steps) {
    step.run();
    std::vector<json::Value> heard;
    auto events = app->events();
    for (size_t i = seen; i < events.size(); ++i) {
      if (events[i].event != "account-changed") continue;
      // An empty target is a broadcast to every window.
      EXPECT_EQ(events[i].target, "") << step.what;
      heard.push_back(events[i].payload);
    }
    seen = events.size();
    // Exactly one announcement per change, carrying the account record, or null for a removal.
    if (step.heard)
      EXPECT_EQ(heard, std::vector<json::Value>{step.heard()}) << step.what;
    else
      EXPECT_TRUE(heard.empty()) << step.what;
  }
  (void)platform::delete_credential(id);
}

// One address of one kind is one account: a second add of it is refused,
// also when both adds ran at once, and the refused add leaves no secret.
TEST_F(Commands, AnAddressOfOneKindIsAddedOnce) {
  NEEDS_KEYRING();
  auto first = call("add_password_account", input("icloud", "pw"));
  ASSERT_TRUE(first.ok) << first.value;
  const std::string first_id = first.value["id"].get<std::string>();
  const json::Value servers = {{"imap", server("h")}, {"smtp", server("h")}};
  struct Case {
    std::string kind;
    std::string email;
    bool refused;
  };
  // The address is compared after trimming and ignoring case, and only within one kind: the same
  // address as IMAP and a different iCloud address are both accepted.
  const Case cases[] = {
      {"icloud", "ada@example.com", true},
      {"icloud", " ADA@Example.com ", true},
      {"imap", "ada@example.com", false},
      {"icloud", "bob@example.com", false},
  };
  std::vector<std::string> made{first_id};
  for (const auto& c : cases) {
    json::Value extra = servers;
    extra["email"] = c.email;
    rec.take();
    auto r = call("add_password_account", input(c.kind, "pw", extra));
    if (c.refused) {
      EXPECT_EQ(error_of(r), "ada@example.com is already in Quorvane.") << c.email;
      // A duplicate is refused before the login check, so nothing is checked or stored.
      EXPECT_TRUE(rec.take().empty()) << c.email;  // refused before the login check
    } else {
      ASSERT_TRUE(r.ok) << r.value;
      made.push_back(r.value["id"].get<std::string>());
    }
  }
  EXPECT_EQ(listed().size(), made.size());

  // Two adds of one new address at once: the second runs while the first
  // is checking its login. One account results; the other's secret goes.
  struct AddingChecker : LoginChecker {
    Commands* t;
    NewPasswordAccount again;
    json::Value second;
    bool inner = false;
    // Only the first check adds again, from inside itself. The inner add's own check sees `inner`
    // already set and returns at once.
    Task<Result<void>> check(const AccountConfig&, std::optional<std::string>) override {
      if (!std::exchange(inner, true)) {
        auto r = co_await add_password_account(t->app, t->state, again);
        // Keeps the inner add's record or its error text; only a record is a JSON object.
        second = r ? json::to_value(*r) : json::Value(r.error().display());
      }
      co_return Result<void>{};
    }
  };
  auto racing = std::make_shared<AddingChecker>();
  racing->t = this;
  json::Value extra = servers;
  extra["email"] = "cy@example.com";
  racing->again.email = "cy@example.com";
  racing->again.display_name = "Cy";
  racing->again.password = "pw";
  racing->again.imap = racing->again.smtp = ServerConfig{"h", 143, Security::None};
  services->login_checker = racing;
  rec.take();
  auto r = call("add_password_account", input("imap", "pw", extra));
  // The outer add ran its check first but reaches the duplicate test after the inner add has
  // saved, so it is the one refused.
  EXPECT_EQ(error_of(r), "cy@example.com is already in Quorvane.");
  ASSERT_TRUE(racing->second.is_object()) << racing->second;
  EXPECT_EQ(listed().size(), made.size() + 1);
  // The inner add stores, saves and starts its watcher. The outer add then stores and deletes its
  // entry and client entry.
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"set", "start(saved)", "set", "del", "del:client"}));
  made.push_back(racing->second["id"].get<std::string>());
  for (const auto& id : made) (void)platform::delete_credential(id);
}

// An edit changes the record as it is when the edit is applied: a second
// edit that ran to its end during the first's login check keeps its change.
TEST_F(Commands, OverlappingEditsOfOneAccountKeepBothChanges) {
  NEEDS_KEYRING();
  AccountConfig a = seed(AccountKind::Imap);
  struct EditingChecker : LoginChecker {
    Commands* t;
    std::string id;
    // Runs a complete second edit of the same account while the first edit's login check is in
    // progress.
    Task<Result<void>> check(const AccountConfig&, std::optional<std::string>) override {
      AccountChanges c;
      c.aliases = std::vector<AccountAddress>{{std::nullopt, "me@alias.example"}};
      c.default_from = "me@alias.example";
      auto r = co_await update_account(t->app, t->state, id, c);
      EXPECT_TRUE(r);
      co_return Result<void>{};
    }
  };
  auto racing = std::make_shared<EditingChecker>();
  racing->t = this;
  racing->id = a.id;
  services->login_checker = racing;
  // The outer edit changes only the name and password, so the aliases and default address come
  // from the inner edit, applied to the record as it stands when the outer edit saves.
  auto r = call("update_account", {{"accountId", a.id}, {"changes", {{"name", "Work"}, {"password", "pw"}}}});
  ASSERT_TRUE(r.ok) << r.value;
  auto now = listed().at(0);
  EXPECT_EQ(now.name, "Work");
  EXPECT_EQ(now.aliases, (std::vector<AccountAddress>{{std::nullopt, "me@alias.example"}}));
  EXPECT_EQ(now.default_from, "me@alias.example");
  EXPECT_EQ(*read_account_config(r.value), now);
  EXPECT_EQ(load_accounts(state->accounts_path), std::vector<AccountConfig>{now});
  (void)platform::delete_credential(a.id);
}

}  // namespace
}  // namespace qv
