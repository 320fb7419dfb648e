// Start-up's read-ahead against the private Dovecot, reached through the
// fault proxy so that the tests can count connections: the page's first live
// calls find the account's two pooled sessions logged in, and its first
// cached calls find their answers read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "mail/page_cache.hpp"
#include "providers/provider.hpp"
#include "recent/recent_addresses.hpp"
#include "support/live_account.hpp"
#include "support/proxy.hpp"

namespace qv {
namespace {

using test::FaultProxy;

struct FirstScreen : test::LiveAccount {
  FaultProxy proxy{dc.imap_port()};
  void SetUp() override {
    start(proxy.port());
    app->states().manage(std::make_shared<recent::RecentAddresses>());
  }

  json::Value list_messages(const std::string& folder) {
    json::Value p = json::Value::object();
    p["folderId"] = folder;
    p["offset"] = 0;
    p["limit"] = 50;
    return test::call_account_ok(app, id, "list_messages", p);
  }
  json::Value cached(const std::string& name, json::Value extra = json::Value::object()) {
    return test::call_account_ok(app, id, name, std::move(extra));
  }
  void prepare() { test::run_task(app->runtime(), prepare_first_screen(app)); }
  std::filesystem::path entry(const std::string& account, std::string_view key) {
    return *mail::cache_file_path(state->mailboxes_root, account, key);
  }
};

TEST_F(FirstScreen, FirstLiveCallsFindBothSessionsLoggedIn) {
  prepare();
  const int opened = proxy.connections_accepted();
  EXPECT_EQ(opened, 2) << "the primary and the background session";
  test::call_account_ok(app, id, "list_folders", json::Value::object());
  list_messages("INBOX");
  EXPECT_EQ(proxy.connections_accepted(), opened) << "no call opened a session of its own";
}

TEST_F(FirstScreen, AChangedPasswordCostsOneFailedLogin) {
  // Servers lock an account after a few failed logins: start-up tries one
  // session, and the second only after the first got in.
  creds->passwords[id] = "not the password";
  prepare();
  EXPECT_EQ(proxy.connections_accepted(), 1);
}

TEST_F(FirstScreen, CachedAnswersAreReadAheadForTheFolderListedLast) {
  // A run before: folders listed, then the Inbox and last a folder of its own.
  dc.create_mailbox(test::DovecotServer::kUser, "Later");
  test::call_account_ok(app, id, "list_folders", json::Value::object());
  list_messages("INBOX");
  list_messages("Later");
  const json::Value folders = mail::cached_folders_answer(state->mailboxes_root, id);
  const json::Value later = mail::cached_messages_answer(state->mailboxes_root, id, "Later");
  ASSERT_FALSE(folders.is_null());
  ASSERT_FALSE(later.is_null());
  test::drop_account_backends(*app, state);

  prepare();
  // Read ahead: handed out once (peeked here), equal to what the files say.
  auto ready_folders = state->prepared.take(entry(id, mail::kFoldersKey));
  ASSERT_TRUE(ready_folders);
  EXPECT_EQ(*ready_folders, folders);
  EXPECT_FALSE(state->prepared.take(entry(id, mail::messages_cache_key("INBOX")))) << "not the folder listed last";
  auto ready_later = state->prepared.take(entry(id, mail::messages_cache_key("Later")));
  ASSERT_TRUE(ready_later);
  EXPECT_EQ(*ready_later, later);
}

TEST_F(FirstScreen, AnEntryWrittenAfterTheReadAheadIsReadAgain) {
  test::call_account_ok(app, id, "list_folders", json::Value::object());
  list_messages("INBOX");
  test::drop_account_backends(*app, state);
  prepare();
  // A live listing rewrites the entry before the page asks for it.
  dc.deliver(test::DovecotServer::kUser, "INBOX",
             "From: a@example.test\r\nTo: alice@example.test\r\nSubject: Arrived meanwhile\r\n\r\nBody.\r\n");
  list_messages("INBOX");
  json::Value f = json::Value::object();
  f["folderId"] = "INBOX";
  json::Value answer = cached("cached_messages", f);
  EXPECT_EQ(answer, mail::cached_messages_answer(state->mailboxes_root, id, "INBOX"));
  EXPECT_NE(json::to_compact(answer).find("Arrived meanwhile"), std::string::npos);
}

TEST_F(FirstScreen, TheAccountListedLastIsChosen) {
  const std::string other = "0b6f3c2a-1d4e-4f5a-9b8c-7d6e5f4a3b2c";
  edit_account([&](auto& list) {
    auto a = list[0];
    a.id = other;
    a.imap->port = test::free_loopback_port();  // never reached: not the account chosen
    list.insert(list.begin(), a);
  });
  std::vector<mail::Folder> one(1);
  one[0].id = "INBOX";
  one[0].name = "Inbox";
  mail::save_folders_cache(state->mailboxes_root, other, one);
  mail::save_folders_cache(state->mailboxes_root, id, one);
  // The second account's entry is the newer one, whatever the clock's grain.
  auto t = std::filesystem::last_write_time(entry(other, mail::kFoldersKey));
  std::filesystem::last_write_time(entry(id, mail::kFoldersKey), t + std::chrono::seconds(1));

  prepare();
  EXPECT_FALSE(state->prepared.take(entry(other, mail::kFoldersKey)));
  EXPECT_TRUE(state->prepared.take(entry(id, mail::kFoldersKey)));
  EXPECT_EQ(proxy.connections_accepted(), 2);
}

TEST_F(FirstScreen, TheMainDocumentGetsTheAnswersReadAhead) {
  // A first start: no cache yet, so the page learns that no folder list is
  // cached and asks the live one at once.
  prepare();
  json::Value first = state->prepared.take_first_screen();
  ASSERT_TRUE(first.is_object());
  auto accounts = test::call(app, "list_accounts", json::Value::object());
  ASSERT_TRUE(accounts.ok);
  EXPECT_EQ(first["accounts"], accounts.value);
  EXPECT_EQ(first["accountId"], id);
  ASSERT_TRUE(first.contains("folders"));
  EXPECT_TRUE(first["folders"].is_null());
  EXPECT_FALSE(first.contains("page"));

  // After a run that listed the Inbox: its cached folder list and page.
  test::call_account_ok(app, id, "list_folders", json::Value::object());
  list_messages("INBOX");
  test::drop_account_backends(*app, state);
  prepare();
  first = state->prepared.take_first_screen();
  EXPECT_EQ(first["folders"], mail::cached_folders_answer(state->mailboxes_root, id));
  EXPECT_EQ(first["folderId"], "INBOX");
  EXPECT_EQ(first["page"], mail::cached_messages_answer(state->mailboxes_root, id, "INBOX"));
  json::Value f = json::Value::object();
  f["folderId"] = "INBOX";
  EXPECT_EQ(cached("cached_messages", f), first["page"]) << "the page's own call reads the entry again";
}

}  // namespace
}  // namespace qv
