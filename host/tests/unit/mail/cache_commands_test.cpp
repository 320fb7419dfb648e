/*
 * Checks the cached_folders and cached_messages commands against an account's on-disk cache.
 * Before anything is saved, both answer ok with a null value. After save_folders_cache and
 * save_message_page_cache write under the state's mailboxes_root, the commands return those
 * entries as JSON. The state is managed by the app before any call, so the commands see the
 * temporary mailboxes_root.
 */
#include <gtest/gtest.h>

#include "mail/page_cache.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv::mail {
namespace {

// A UUID-shaped account id; the last case prefixes it with a path so the id no longer has this
// form.
constexpr const char* kAccount = "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9c";

TEST(CacheCommands, AnswerCachedEntriesOrNull) {
  auto app = std::make_shared<test::TestApp>();
  test::TempDir tmp;
  auto state = std::make_shared<AppState>();
  // A fresh temporary root, so both commands start with nothing cached.
  state->mailboxes_root = tmp.path() / "mailboxes";
  app->states().manage(state);

  auto folders = test::call(app, "cached_folders", json::Value{{"accountId", kAccount}});
  ASSERT_TRUE(folders.ok);
  EXPECT_TRUE(folders.value.is_null());
  auto page = test::call(app, "cached_messages", json::Value{{"accountId", kAccount}, {"folderId", "INBOX"}});
  ASSERT_TRUE(page.ok);
  EXPECT_TRUE(page.value.is_null());

  save_folders_cache(state->mailboxes_root, kAccount, {Folder{"INBOX", "Inbox", FolderRole::Inbox, 2, 5, 0, true}});
  MessageSummary s;
  s.id = "9";
  s.folder_id = "INBOX";
  // The page is stored under messages_cache_key("INBOX"), so cached_messages with folderId "INBOX"
  // finds it; the 10 in SyncState comes back as sync.uidNext.
  save_message_page_cache(state->mailboxes_root, kAccount, messages_cache_key("INBOX"),
                          MessagePage{{s}, 5, true, SyncState{1, 10}});
  folders = test::call(app, "cached_folders", json::Value{{"accountId", kAccount}});
  ASSERT_TRUE(folders.ok);
  // The positional Folder fields come back under named keys, with the role written as the
  // lowercase "inbox".
  EXPECT_EQ(json::to_compact(folders.value),
            R"([{"id":"INBOX","name":"Inbox","role":"inbox","unread":2,"total":5,"depth":0,"selectable":true}])");
  page = test::call(app, "cached_messages", json::Value{{"accountId", kAccount}, {"folderId", "INBOX"}});
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.value["sync"]["uidNext"], 10);
  EXPECT_EQ(page.value["messages"][0]["id"], "9");

  // An id that is not an account's UUID never reaches the file system.
  auto escape = test::call(app, "cached_folders", json::Value{{"accountId", "../mailboxes/" + std::string(kAccount)}});
  // A rejected id still answers ok, with null rather than an error.
  ASSERT_TRUE(escape.ok);
  EXPECT_TRUE(escape.value.is_null());
}

}  // namespace
}  // namespace qv::mail
