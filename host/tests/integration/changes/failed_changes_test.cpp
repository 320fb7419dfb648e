// Every command that writes a secret or a file the person keeps, started from
// each state in which that write can go wrong: it changes wholly or leaves the
// keyring, the files and the list as they were, and its answer says which.
// The keyring is a real gnome-keyring of this test's own, locked and
// unlocked through its own D-Bus interface.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include "accounts/accounts_services.hpp"
#include "accounts/manage_accounts.hpp"
#include "attachments/save.hpp"
#include "contacts/contacts_state.hpp"
#include "contacts/rank.hpp"
#include "oauth/pkce.hpp"
#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "recent/recent_addresses.hpp"
#include "support/log_capture.hpp"
#include "support/private_keyring.hpp"
#include "support/test_app.hpp"
#include "watch/control.hpp"

namespace qv {
namespace {
namespace fs = std::filesystem;

struct AcceptingChecker : LoginChecker {
  Task<Result<void>> check(const AccountConfig&, std::optional<std::string>) override { co_return Result<void>{}; }
};

// A file system that takes neither RENAME_NOREPLACE nor hard links, as a
// VirtualBox shared folder answers; and one whose folders cannot be flushed.
int no_rename_flags(const char*, const char*) { return EINVAL; }
int no_links(const char*, const char*) { return EPERM; }
int no_folder_sync(const char*) { return EIO; }

// One row's world: an app with one password account ("old" in the keyring)
// and an AI key ("ai-old").
struct World {
  std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<AccountServices> services = std::make_shared<AccountServices>();
  std::shared_ptr<contacts::ContactsState> contacts = std::make_shared<contacts::ContactsState>();
  AccountConfig account;
  test::TempDir downloads;

  World() {
    state = std::make_shared<AppState>(config() / "accounts.json", *app->cache_dir() / "mailboxes");
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    app->states().manage(contacts);
    services->login_checker = std::make_shared<AcceptingChecker>();
    app->states().manage(services);
    auto hooks = std::make_shared<watch::WatcherHooks>();
    hooks->start = hooks->stop = [](AppHandle&, const std::string&) {};
    app->states().manage(hooks);
    account.id = oauth::new_uuid_v4();
    account.kind = AccountKind::Imap;
    account.name = account.email = account.display_name = "x";
    account.imap = account.smtp = ServerConfig{"h", 143, Security::None};
    EXPECT_TRUE(test::run_task(app->runtime(), add_account(*state, account)));
    EXPECT_TRUE(platform::keyring_set(account.id, "old"));
    EXPECT_TRUE(platform::keyring_set("ai:ollama", "ai-old"));
  }
  fs::path config() const { return *app->config_dir(); }
  void write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(config());
    std::ofstream(config() / name, std::ios::binary) << bytes;
  }
  // The files beside `name` kept aside by a save, by content.
  std::vector<std::string> kept_aside(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(config()))
      if (e.path().filename().string().rfind(name + ".unreadable-", 0) == 0)
        out.push_back(*platform::read_file(e.path()));
    return out;
  }
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> out;
    for (const auto& a : state->account_list.value()) out.push_back(a.id);
    return out;
  }
  std::vector<std::string> saved_ids() const {
    std::vector<std::string> out;
    for (const auto& a : load_accounts(state->accounts_path)) out.push_back(a.id);
    return out;
  }
  // The account-changed events: the account's id when it was changed or
  // added, "removed" when it went.
  std::vector<std::string> told() const {
    std::vector<std::string> out;
    for (const auto& e : app->events())
      if (e.event == "account-changed") out.push_back(e.payload["account"].is_null() ? "removed" : "changed");
    return out;
  }
  // A stand-in keyring that answers reads and refuses every change.
  void refusing_keyring() {
    auto system = oauth::CredentialAccess::system();
    const auto refused = [] { return fail(AppError::credential_store("Platform secure storage failure: refused")); };
    services->credentials = {system.get,
                             [refused](std::string_view, std::string_view) -> Result<void> { return refused(); },
                             [refused](std::string_view) -> Result<void> { return refused(); }};
  }
};

json::Value password_input() {
  json::Value server = {{"host", "h"}, {"port", 143}, {"security", "none"}};
  return {{"input",
           {{"kind", "imap"},
            {"email", "new@example.com"},
            {"displayName", "N"},
            {"password", "pw"},
            {"imap", server},
            {"smtp", server}}}};
}

// What a row expects afterwards. Keyring entries are read with the keyring
// unlocked: "account" is the seeded account's entry, "ai" the AI key's.
struct After {
  bool ok;
  std::string answer;  // the compact answer, or the failure's text; a "*" at an end matches anything there
  std::optional<std::string> account_secret;
  std::optional<std::string> ai_key;
  std::function<void(const World&, const test::LogCapture&)> files;
  std::vector<std::string> told;
};

struct Row {
  const char* state;
  const char* command;
  std::function<void(World&, test::PrivateKeyring&)> arrange;
  std::function<test::CallResult(World&)> run;
  After after;
};

test::CallResult command(World& w, const char* name, json::Value payload) { return test::call(w.app, name, payload); }

bool matches(const std::string& got, const std::string& want) {
  if (!want.empty() && want.back() == '*') return got.rfind(want.substr(0, want.size() - 1), 0) == 0;
  if (!want.empty() && want.front() == '*') return got.ends_with(want.substr(1));
  return got == want;
}

class FailedChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keyring_ = new test::PrivateKeyring(); }
  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
  }
  void SetUp() override {
    if (!keyring_->ok()) GTEST_SKIP() << "gnome-keyring could not be started on a private bus";
  }
  static test::PrivateKeyring* keyring_;
};
test::PrivateKeyring* FailedChanges::keyring_ = nullptr;

const char* kLocked = "Credential store error: Couldn't access platform secure storage: the keyring is locked";
const char* kCannotCreate =
    "Credential store error: Couldn't access platform secure storage: Cannot create an item in a locked collection";

const char* kUnreadable = "no stored credentials (Couldn't access platform secure storage: the keyring is locked)";
// The old password could not be read, so a failed change cannot put it
// back: the new one stays, and the answer says so (never "no password").
const std::string kNewPasswordStayed =
    std::string("*The new password stayed in the keyring (the previous one could not ") +
    "be read: Authentication failed: " + kUnreadable +
    "), so the account signs in with it; the other changes were not saved.";

void lock(World&, test::PrivateKeyring& k) { ASSERT_TRUE(k.lock()); }
void refusing(World& w, test::PrivateKeyring&) { w.refusing_keyring(); }
void unwritable_list(World& w, test::PrivateKeyring&) {
  fs::remove(w.state->accounts_path);
  fs::create_directories(w.state->accounts_path);  // a folder where the file should be
}

auto new_password = [](World& w) {
  return command(w, "update_account", {{"accountId", w.account.id}, {"changes", {{"password", "new"}}}});
};
auto remove_it = [](World& w) { return command(w, "remove_account", {{"accountId", w.account.id}}); };
auto add = [](World& w) { return command(w, "add_password_account", password_input()); };
auto set_key = [](World& w) { return command(w, "set_ai_key", {{"provider", "ollama"}, {"key", "ai-new"}}); };
auto delete_key = [](World& w) { return command(w, "delete_ai_key", {{"provider", "ollama"}}); };
auto save_signatures = [](World& w) { return command(w, "save_signatures", {{"settings", {{"matchFont", true}}}}); };
auto save_ai = [](World& w) { return command(w, "save_ai_settings", {{"settings", {{"model", "m"}}}}); };
auto remove_contacts = [](World& w) {
  return command(w, "disconnect_account_contacts", {{"accountId", w.account.id}});
};

// The account's contacts grant ("grant") and its address book, read just now.
void contacts_granted(World& w) {
  ASSERT_TRUE(platform::keyring_set(w.account.id + ":contacts", "grant"));
  contacts::store_remote_list(*w.contacts, w.account.id, contacts::Clock::now(),
                              contacts::make_contact_list({{"Ann", "ann@book.test"}}));
}
// The grant and its book stay as they were: the account reads as connected.
void contacts_kept(const World& w, const test::LogCapture&) {
  auto grant = platform::keyring_get(w.account.id + ":contacts");
  EXPECT_TRUE(grant && *grant == "grant");
  EXPECT_TRUE(contacts::fresh_remote_list(*w.contacts, w.account.id, contacts::Clock::now()));
}
const std::string kContactsStayed = "The contacts sign-in stayed in the keyring: it couldn't be removed (";

// The list and accounts.json hold exactly the seeded account.
void seeded_only(const World& w, const test::LogCapture&) {
  EXPECT_EQ(w.listed_ids(), std::vector<std::string>{w.account.id});
  EXPECT_EQ(w.saved_ids(), std::vector<std::string>{w.account.id});
}
void none_listed(const World& w, const test::LogCapture&) {
  EXPECT_TRUE(w.listed_ids().empty());
  EXPECT_TRUE(w.saved_ids().empty());
}
void nothing_changed_in_memory(const World& w, const test::LogCapture&) {
  EXPECT_EQ(w.listed_ids(), std::vector<std::string>{w.account.id});
}
// The file the person had is kept aside, the log says where, and the new
// content stands under the name.
std::function<void(const World&, const test::LogCapture&)> kept_aside(std::string name, std::string bytes) {
  return [name, bytes](const World& w, const test::LogCapture& log) {
    EXPECT_EQ(w.kept_aside(name), std::vector<std::string>{bytes});
    EXPECT_EQ(log.count(name + ".unreadable-"), 1u) << log.joined();
    EXPECT_TRUE(json::parse(*platform::read_file(w.config() / name)));
  };
}

TEST_F(FailedChanges, EachWritingCommandFromEachStartingState) {
  const std::string remove_notice =
      "\"The account was removed, but its saved password couldn't be removed from the keyring (";
  const Row rows[] = {
      // A locked keyring: writes are refused, and a deletion that cannot
      // reach its entry says so.
      {"keyring locked", "add_password_account", lock, add, {false, kCannotCreate, "old", "ai-old", seeded_only, {}}},
      {"keyring locked",
       "update_account",
       lock,
       new_password,
       {false, kCannotCreate, "old", "ai-old", seeded_only, {}}},
      // The old password cannot be read, the keyring is unlocked before the
      // write, and accounts.json is not written: a password stays, and the
      // answer says which.
      {"keyring locked for the read, accounts.json unwritable",
       "update_account",
       [](World& w, test::PrivateKeyring& k) {
         unwritable_list(w, k);
         ASSERT_TRUE(k.lock());
         auto system = oauth::CredentialAccess::system();
         w.services->credentials = {[&k, get = system.get](std::string_view entry) {
                                      auto read = get(entry);
                                      EXPECT_TRUE(k.unlock());
                                      return read;
                                    },
                                    system.set, system.del};
       },
       new_password,
       {false, kNewPasswordStayed, "new", "ai-old", nothing_changed_in_memory, {}}},
      {"keyring locked",
       "remove_account",
       lock,
       remove_it,
       {true, remove_notice + kLocked + ")*", "old", "ai-old", none_listed, {"removed"}}},
      {"keyring locked", "set_ai_key", lock, set_key, {false, kCannotCreate, "old", "ai-old", seeded_only, {}}},
      {"keyring locked", "delete_ai_key", lock, delete_key, {false, kLocked, "old", "ai-old", seeded_only, {}}},
      {"keyring locked",
       "disconnect_account_contacts",
       [](World& w, test::PrivateKeyring& k) {
         contacts_granted(w);
         ASSERT_TRUE(k.lock());
       },
       remove_contacts,
       {false, kContactsStayed + kLocked + ")*", "old", "ai-old", contacts_kept, {}}},
      // A keyring that refuses every change.
      {"keyring refusing",
       "add_password_account",
       refusing,
       add,
       {false, "Credential store error: Platform secure storage failure: refused", "old", "ai-old", seeded_only, {}}},
      {"keyring refusing",
       "update_account",
       refusing,
       new_password,
       {false, "Credential store error: Platform secure storage failure: refused", "old", "ai-old", seeded_only, {}}},
      {"keyring refusing",
       "remove_account",
       refusing,
       remove_it,
       {true,
        remove_notice + "Credential store error: Platform secure storage failure: refused)*",
        "old",
        "ai-old",
        none_listed,
        {"removed"}}},
      {"keyring refusing",
       "disconnect_account_contacts",
       [](World& w, test::PrivateKeyring&) {
         contacts_granted(w);
         w.refusing_keyring();
       },
       remove_contacts,
       {false,
        kContactsStayed + "Credential store error: Platform secure storage failure: refused)*",
        "old",
        "ai-old",
        contacts_kept,
        {}}},
      // accounts.json cannot be written: the list, the file and the keyring
      // stay as they were.
      {"accounts.json unwritable",
       "add_password_account",
       unwritable_list,
       add,
       {false, "Network error: *", "old", "ai-old", nothing_changed_in_memory, {}}},
      {"accounts.json unwritable",
       "update_account",
       unwritable_list,
       new_password,
       {false, "Network error: *", "old", "ai-old", nothing_changed_in_memory, {}}},
      {"accounts.json unwritable",
       "remove_account",
       unwritable_list,
       remove_it,
       {false, "Network error: *", "old", "ai-old", nothing_changed_in_memory, {}}},
      // Settings files that do not read are kept, not written over.
      {"signatures.json malformed",
       "save_signatures",
       [](World& w, test::PrivateKeyring&) {
         w.write("signatures.json", R"({"signatures":[{"id":"a","name":"n","html":"h"},]})");
       },
       save_signatures,
       {true,
        "null",
        "old",
        "ai-old",
        kept_aside("signatures.json", R"({"signatures":[{"id":"a","name":"n","html":"h"},]})"),
        {}}},
      {"signatures.json invalid",
       "save_signatures",
       [](World& w, test::PrivateKeyring&) { w.write("signatures.json", R"({"signatures":[{"id":"a","name":"n"}]})"); },
       save_signatures,
       {true, "null", "old", "ai-old", kept_aside("signatures.json", R"({"signatures":[{"id":"a","name":"n"}]})"), {}}},
      {"ai.json of an unknown provider",
       "save_ai_settings",
       [](World& w, test::PrivateKeyring&) { w.write("ai.json", R"({"provider":"future-ai","model":"f1"})"); },
       save_ai,
       {true, "null", "old", "ai-old", kept_aside("ai.json", R"({"provider":"future-ai","model":"f1"})"), {}}},
      {"ai.json malformed",
       "save_ai_settings",
       [](World& w, test::PrivateKeyring&) { w.write("ai.json", "{"); },
       save_ai,
       {true, "null", "old", "ai-old", kept_aside("ai.json", "{"), {}}},
      // A folder whose flush fails after the rename: the write happened.
      {"folder not syncable",
       "add_password_account",
       [](World&, test::PrivateKeyring&) {
         platform::set_file_system_calls(
             {platform::file_system_calls().rename_noreplace, platform::file_system_calls().link, no_folder_sync});
       },
       add,
       {true,
        "*",
        "old",
        "ai-old",
        [](const World& w, const test::LogCapture& log) {
          EXPECT_EQ(w.listed_ids().size(), 2u);
          EXPECT_EQ(w.saved_ids(), w.listed_ids());
          EXPECT_TRUE(platform::keyring_get(w.listed_ids().back()));
          EXPECT_GE(log.count("could not be flushed"), 1u) << log.joined();
        },
        {"changed"}}},
      {"folder not syncable",
       "save_signatures",
       [](World&, test::PrivateKeyring&) {
         platform::set_file_system_calls(
             {platform::file_system_calls().rename_noreplace, platform::file_system_calls().link, no_folder_sync});
       },
       save_signatures,
       {true,
        "null",
        "old",
        "ai-old",
        [](const World& w, const test::LogCapture&) {
          EXPECT_NE(platform::read_file(w.config() / "signatures.json")->find("\"matchFont\": true"),
                    std::string::npos);
        },
        {}}},
      {"folder not syncable",
       "save_ai_settings",
       [](World&, test::PrivateKeyring&) {
         platform::set_file_system_calls(
             {platform::file_system_calls().rename_noreplace, platform::file_system_calls().link, no_folder_sync});
       },
       save_ai,
       {true,
        "null",
        "old",
        "ai-old",
        [](const World& w, const test::LogCapture&) {
          EXPECT_NE(platform::read_file(w.config() / "ai.json")->find("\"model\": \"m\""), std::string::npos);
        },
        {}}},
      // A file system without RENAME_NOREPLACE and hard links: the
      // attachment is saved all the same, whole.
      {"no rename flags or links",
       "save_attachment",
       [](World&, test::PrivateKeyring&) {
         platform::set_file_system_calls({no_rename_flags, no_links, platform::file_system_calls().sync_folder});
       },
       [](World& w) {
         attachments::Desktop d;
         fs::path folder = w.downloads.path();
         d.downloads = [folder]() -> Expected<fs::path, std::string> { return folder; };
         auto r = test::run_task(w.app->runtime(), attachments::save_attachment_content(
                                                       w.app->runtime(), d, {"a.txt", "text/plain", "data"}));
         return r ? test::CallResult{true, *r} : test::CallResult{false, r.error().display()};
       },
       {true,
        "*",
        "old",
        "ai-old",
        [](const World& w, const test::LogCapture&) {
          std::vector<std::string> names;
          for (auto& e : fs::directory_iterator(w.downloads.path())) names.push_back(e.path().filename().string());
          ASSERT_EQ(names, std::vector<std::string>{"a.txt"});
          EXPECT_EQ(*platform::read_file(w.downloads.path() / "a.txt"), "data");
        },
        {}}},
  };
  const auto system_calls = platform::file_system_calls();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.state) + " × " + row.command);
    {
      World w;
      test::LogCapture log;
      row.arrange(w, *keyring_);
      auto r = row.run(w);
      platform::set_file_system_calls(system_calls);
      ASSERT_TRUE(keyring_->unlock());
      const std::string got = r.ok ? "ok: " + json::to_compact(r.value) : r.value.get<std::string>();
      const std::string want = row.after.ok ? "ok: " + row.after.answer : row.after.answer;
      EXPECT_TRUE(matches(got, want)) << got;
      auto secret = platform::keyring_get(w.account.id);
      EXPECT_EQ(secret ? std::optional<std::string>(*secret) : std::nullopt, row.after.account_secret);
      auto key = platform::keyring_get("ai:ollama");
      EXPECT_EQ(key ? std::optional<std::string>(*key) : std::nullopt, row.after.ai_key);
      row.after.files(w, log);
      EXPECT_EQ(w.told(), row.after.told);
      // Every entry a row made goes, so the next row starts alike.
      for (const auto& id : w.listed_ids()) (void)platform::delete_credential(id);
      (void)platform::delete_credential(w.account.id);
      (void)platform::delete_credential(w.account.id + ":contacts");
      (void)platform::delete_credential("ai:ollama");
      test::wait_sole_owner(w.app);
    }
  }
}

// A locked keyring is no missing entry: a login says the store could not be
// opened, not that nothing is saved; what is missing is missing locked or not.
TEST_F(FailedChanges, ALockedKeyringReadsAsLockedNotAsMissing) {
  World w;
  ASSERT_TRUE(keyring_->lock());
  auto locked = platform::keyring_get(w.account.id);
  auto missing = platform::keyring_get(oauth::new_uuid_v4());
  ASSERT_TRUE(keyring_->unlock());
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().display(), std::string("Authentication failed: ") + kUnreadable);
  EXPECT_FALSE(platform::is_missing_entry(locked.error()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::is_missing_entry(missing.error()));
  auto unlocked = platform::keyring_get(w.account.id);
  EXPECT_TRUE(unlocked && *unlocked == "old");
  (void)platform::delete_credential(w.account.id);
  (void)platform::delete_credential("ai:ollama");
  test::wait_sole_owner(w.app);
}

// Removing an account whose secrets take the keyring long to delete (an
// unlock prompt left open) holds up no other account: the other's edit,
// which looks it up in the list, answers while the deletion still waits.
TEST_F(FailedChanges, ASlowKeyringHoldsUpNoOtherAccount) {
  World w;
  AccountConfig other = w.account;
  other.id = oauth::new_uuid_v4();
  other.email = "other@example.com";
  ASSERT_TRUE(test::run_task(w.app->runtime(), add_account(*w.state, other)));
  std::promise<void> deleting, prompt_answered;
  std::shared_future<void> answered = prompt_answered.get_future().share();
  auto system = oauth::CredentialAccess::system();
  w.services->credentials = {system.get, system.set,
                             [&deleting, answered, del = system.del, first = true](std::string_view entry) mutable {
                               if (std::exchange(first, false)) deleting.set_value();
                               answered.wait_for(std::chrono::seconds(60));
                               return del(entry);
                             }};
  auto removal = test::start_call(w.app, "settings", "remove_account", json::Value{{"accountId", w.account.id}});
  ASSERT_EQ(deleting.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto edit = test::start_call(w.app, "settings", "update_account",
                               json::Value{{"accountId", other.id}, {"changes", {{"name", "Renamed"}}}});
  const bool edit_answered = edit.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  prompt_answered.set_value();
  EXPECT_TRUE(edit_answered) << "the other account's edit waited for the keyring";
  EXPECT_TRUE(edit.get().ok);
  auto removed = removal.get();
  EXPECT_TRUE(removed.ok) << json::to_compact(removed.value);
  EXPECT_FALSE(platform::keyring_get(w.account.id));
  EXPECT_EQ(w.listed_ids(), std::vector<std::string>{other.id});
  (void)platform::delete_credential("ai:ollama");
  test::wait_sole_owner(w.app);
}

}  // namespace
}  // namespace qv
