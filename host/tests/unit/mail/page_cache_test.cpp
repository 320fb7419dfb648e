/*
 * Tests the per-account disk cache of folder lists and message pages. Each entry's file name is 24
 * lowercase hex digits of a digest of its cache key plus ".json", in a directory named by the
 * account id. An id failing is_account_id yields no path, and nothing is written or read under it.
 * Saves round-trip through load and the JSON answers, while absent, damaged or unwritable entries
 * answer null. Answers drop unknown members, and concurrent writers leave one whole file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "mail/page_cache.hpp"
#include "platform/files.hpp"
#include "support/test_app.hpp"

namespace qv::mail {
namespace {
namespace fs = std::filesystem;

// Both constants pass is_account_id; kOther is a second account whose files must stay apart from
// kAccount's.
constexpr const char* kAccount = "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9c";
constexpr const char* kOther = "0b1c2d3e-4f50-4617-8829-3a4b5c6d7e8f";

// Each call builds an equal page for the same folder, which lets a loaded page be compared with a
// freshly built one.
MessagePage one_message_page(std::string folder) {
  MessageSummary s;
  s.id = "42";
  s.folder_id = std::move(folder);
  s.subject = "Hello";
  s.to = {EmailAddress{"Ann", "ann@example.org"}};
  return MessagePage{{s}, 1, false, SyncState{7, 43}};
}

TEST(PageCache, FileNamesAreDigestPrefixes) {
  // echo -n folders | sha256sum
  EXPECT_EQ(cache_file_name("folders"), "63b8533061410c19b6a9b7c7.json");
  // Non-ASCII text, slashes and a parent-directory path all give 29 characters whose first non-hex
  // character is at index 24, where ".json" begins.
  for (std::string folder : {"INBOX/Sub", "[Gmail]/All Mail", "Входящие", "../../etc"}) {
    auto name = cache_file_name(messages_cache_key(folder));
    EXPECT_EQ(name.size(), 29u) << folder;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 24u) << folder;
  }
  fs::path root = "/r";
  EXPECT_EQ(*cache_file_path(root, kAccount, "folders"), root / kAccount / "63b8533061410c19b6a9b7c7.json");
}

TEST(PageCache, AccountIdsMustBeUuids) {
  for (const char* bad :
       {"", "..", "../x", "a/b", "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9", "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9cc",
        "3f2b8c1e_9a4d-4e7b-8c2a-1d5e6f7a8b9c", "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9g"})
    EXPECT_FALSE(is_account_id(bad)) << bad;
  EXPECT_TRUE(is_account_id(kAccount));
  EXPECT_TRUE(is_known_account_id(kAccount, {kOther, kAccount}));
  EXPECT_FALSE(is_known_account_id(kAccount, {kOther}));
  // A rejected account id gives an empty optional instead of a path.
  EXPECT_FALSE(cache_file_path("/r", "../x", "folders"));

  test::TempDir tmp;
  // Saving under a bad id must not even create the root directory, and reading under it answers
  // null.
  save_folders_cache(tmp.path() / "mailboxes", "..", {});
  EXPECT_FALSE(fs::exists(tmp.path() / "mailboxes"));
  EXPECT_TRUE(cached_folders_answer(tmp.path() / "mailboxes", "..").is_null());
}

TEST(PageCache, RoundTripsAndAnswersNullWhenAbsent) {
  test::TempDir tmp;
  fs::path root = tmp.path() / "mailboxes";
  EXPECT_TRUE(cached_folders_answer(root, kAccount).is_null());
  EXPECT_TRUE(cached_messages_answer(root, kAccount, "INBOX").is_null());

  // An empty folder list is still an entry, so it answers an empty array rather than null.
  save_folders_cache(root, kAccount, {});
  EXPECT_EQ(cached_folders_answer(root, kAccount), json::Value::array());

  auto key = messages_cache_key("[Gmail]/Sent Mail");
  save_message_page_cache(root, kAccount, key, one_message_page("[Gmail]/Sent Mail"));
  save_message_page_cache(root, kOther, key, one_message_page("[Gmail]/Sent Mail"));
  EXPECT_EQ(load_cached_message_page(root, kAccount, key), one_message_page("[Gmail]/Sent Mail"));
  // The same key under two accounts maps to two separate files, and saving the second keeps the
  // first.
  EXPECT_NE(*cache_file_path(root, kAccount, key), *cache_file_path(root, kOther, key));
  EXPECT_TRUE(fs::exists(*cache_file_path(root, kOther, key)));
  // Content is the compact form with no final line break, and no temporary
  // files stay behind.
  auto bytes = platform::read_file(*cache_file_path(root, kAccount, key));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->front(), '{');
  EXPECT_EQ(bytes->back(), '}');
  // The two files are the folders entry and the message page, so nothing else may sit beside them.
  size_t files = 0;
  for (auto& e : fs::directory_iterator(root / kAccount)) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".json");
  }
  EXPECT_EQ(files, 2u);
  auto answer = cached_messages_answer(root, kAccount, "[Gmail]/Sent Mail");
  // A summary saved without attachment names answers an empty array for them.
  EXPECT_EQ(answer["messages"][0]["attachmentNames"], json::Value::array());
}

TEST(PageCache, DamagedEntriesReadAsNothing) {
  test::TempDir tmp;
  fs::path root = tmp.path() / "mailboxes";
  auto key = messages_cache_key("INBOX");
  save_message_page_cache(root, kAccount, key, one_message_page("INBOX"));
  auto path = *cache_file_path(root, kAccount, key);
  auto full = *platform::read_file(path);
  // The damaged forms are a truncated half, an empty file, three extra bytes before the full
  // content, trailing junk and the JSON literal null. Each must fail to load instead of giving a
  // partial page.
  for (std::string damaged : {full.substr(0, full.size() / 2), std::string(), std::string("\xEF\xBB\xBF") + full,
                              full + "x", std::string("null")}) {
    ASSERT_TRUE(platform::write_atomic(path, damaged));
    EXPECT_FALSE(load_cached_message_page(root, kAccount, key)) << damaged;
    EXPECT_TRUE(cached_messages_answer(root, kAccount, "INBOX").is_null());
  }
  // The next save replaces it.
  save_message_page_cache(root, kAccount, key, one_message_page("INBOX"));
  EXPECT_TRUE(load_cached_message_page(root, kAccount, key));
}

TEST(PageCache, UnwritableRootIsIgnored) {
  test::TempDir tmp;
  fs::path blocker = tmp.path() / "file";
  // A plain file stands where the root's parent directory would be, so creating the root fails;
  // the save must return quietly and the later read answers null.
  std::ofstream(blocker) << "x";
  save_folders_cache(blocker / "mailboxes", kAccount, {});
  EXPECT_TRUE(cached_folders_answer(blocker / "mailboxes", kAccount).is_null());
}

TEST(PageCache, ExtraMembersAreGoneInAnswers) {
  test::TempDir tmp;
  fs::path root = tmp.path() / "mailboxes";
  auto path = *cache_file_path(root, kAccount, messages_cache_key("INBOX"));
  fs::create_directories(path.parent_path());
  // Written by hand with an extra member "old" and without "sync" or "logoDomain", so the answer
  // must drop "old", give "logoDomain" as null and leave out "sync".
  std::ofstream(path)
      << R"({"messages":[{"id":"1","folderId":"INBOX","to":[],"subject":"s","preview":"",)"
         R"("unread":false,"flagged":false,"hasAttachments":false,"old":true}],"total":1,"hasMore":false})";
  auto answer = cached_messages_answer(root, kAccount, "INBOX");
  ASSERT_TRUE(answer.is_object());
  EXPECT_FALSE(answer["messages"][0].contains("old"));
  EXPECT_TRUE(answer["messages"][0]["logoDomain"].is_null());
  EXPECT_FALSE(answer.contains("sync"));
}

}  // namespace
}  // namespace qv::mail

namespace qv::mail {
namespace {

TEST(PageCache, ConcurrentWritersNeverLeaveAMixedEntry) {
  test::TempDir tmp;
  std::filesystem::path root = tmp.path() / "mailboxes";
  auto key = messages_cache_key("INBOX");
  MessagePage small = one_message_page("INBOX");
  MessagePage large = small;
  // Four hundred copies make the large page's file far longer than the small one's, so a read that
  // caught a write midway could see a mix of the two.
  large.messages.resize(400, small.messages[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto path = *cache_file_path(root, kAccount, key);
      // No file exists until the first save lands, and skipping then keeps the absent entry from
      // counting as bad.
      if (!std::filesystem::exists(path)) continue;
      if (!load_cached_message_page(root, kAccount, key)) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      // The term (i + w) % 2 gives neighbouring writers opposite phases, so small and large saves
      // overlap in time.
      for (int i = 0; i < 50; ++i) save_message_page_cache(root, kAccount, key, (i + w) % 2 ? small : large);
    });
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(root / kAccount)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file stays behind
}

}  // namespace
}  // namespace qv::mail
