// The folder and message commands through the dispatcher, against the
// private Dovecot (and the fault proxy for drops, refusals and unsolicited
// responses).
#include <gtest/gtest.h>

#include <filesystem>

#include "mail/page_cache.hpp"
#include "support/mailops_env.hpp"

namespace qv::test {
namespace {

using json::Value;
using Folders = MailOpsFixture;
using Pages = MailOpsFixture;
using Messages = MailOpsFixture;
using Changes = MailOpsFixture;

// Counts down from `from` to `to` inclusive, newest first, the order listings answer in;
// numbered(70, 21) gives 50 subjects and numbered(5, 6) gives none.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i >= to; --i) out.push_back("Message " + std::to_string(i));
  return out;
}

// Messages are put in ascending order, so message n is the newest one and comes first in every
// listing.
std::vector<std::string> many(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(test_message(i));
  return out;
}

// Traces newest-first paging over 120 messages: offset 50, limit 50 covers positions 50 to 99,
// which are messages 70 down to 21, with 20 left, so hasMore is true. Offset 100 gives 20 down to
// 1 with nothing left. Offset 120 is past the end, so the page is empty. A limit of 0 at offset 30
// is still expected to answer one message, 90.
TEST_F(Pages, SequencePagesNewestFirst) {
  put("Pages", many(120));
  struct Case {
    uint32_t offset, limit;
    int newest, oldest;  // subjects expected; newest < oldest: empty page
    bool has_more;
  };
  for (const Case& c : {Case{50, 50, 70, 21, true}, Case{100, 50, 20, 1, false}, Case{120, 50, 0, 1, false},
                        Case{30, 0, 90, 90, true}, Case{0, 200, 120, 1, false}}) {
    Value page = ok("list_messages", {{"folderId", "Pages"}, {"offset", c.offset}, {"limit", c.limit}});
    // Placed after the call, the trace labels only the assertions on this case's page.
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.limit));
    EXPECT_EQ(page["total"], 120);
    EXPECT_EQ(page["hasMore"], c.has_more);
    // A case with newest below oldest stands for an empty page, as numbered would then give
    // nothing.
    EXPECT_EQ(subjects(page), c.newest >= c.oldest ? numbered(c.newest, c.oldest) : std::vector<std::string>{});
    ASSERT_TRUE(page.contains("sync"));
    EXPECT_TRUE(page["sync"]["uidValidity"].is_number());
  }
  // Offset 0 is the newest end, so the first entry is message 120.
  Value first = ok("list_messages", {{"folderId", "Pages"}, {"offset", 0}, {"limit", 5}});
  EXPECT_EQ(first["messages"][0]["preview"], "Body text 120");
  EXPECT_EQ(first["messages"][0]["from"]["email"], "s120@example.test");
  // Offset 0 wrote the first page to the cache; the cached page answers it.
  EXPECT_EQ(ok("cached_messages", {{"folderId", "Pages"}}), first);
}

TEST_F(Pages, EmptyFolderAndUnknownFolder) {
  put("Nothing", {});
  Value page = ok("list_messages", {{"folderId", "Nothing"}, {"offset", 0}, {"limit", 50}});
  EXPECT_EQ(page["total"], 0);
  EXPECT_EQ(page["hasMore"], false);
  EXPECT_TRUE(page["messages"].empty());
  // rfind with position 0 tests for the prefix only, so any server wording after it passes.
  EXPECT_EQ(err("list_messages", {{"folderId", "No such"}, {"offset", 0}, {"limit", 50}}).rfind("IMAP error: ", 0), 0u);
}

TEST_F(Pages, CachedFirstPageIsRefreshedWhileUidValidityHolds) {
  // In the first page, ids(first)[1] is message 9 and ids(first)[2] is message 8.
  put("Reuse", many(10));
  Value first = ok("list_messages", {{"folderId", "Reuse"}, {"offset", 0}, {"limit", 5}});
  EXPECT_EQ(subjects(first), numbered(10, 6));
  // Changes behind the cache: 9 read, 8 gone, two new messages.
  ok("set_read", {{"folderId", "Reuse"}, {"messageIds", {ids(first)[1]}}, {"read", true}});
  ok("delete_messages", {{"folderId", "Reuse"}, {"messageIds", {ids(first)[2]}}});
  put("Reuse", {test_message(11), test_message(12)});
  Value again = ok("list_messages", {{"folderId", "Reuse"}, {"offset", 0}, {"limit", 5}});
  // The two new messages lead the page, 8 is gone, and 7 moves up into the fifth slot.
  EXPECT_EQ(subjects(again),
            (std::vector<std::string>{"Message 12", "Message 11", "Message 10", "Message 9", "Message 7"}));
  // Index 3 is message 9, read through set_read; index 2 is message 10, untouched and still
  // unread.
  EXPECT_EQ(again["messages"][3]["unread"], false);
  EXPECT_EQ(again["messages"][2]["unread"], true);
  // 10 messages, less one deleted, plus two new, gives 11.
  EXPECT_EQ(again["total"], 11);
  // The refreshed page equals what a listing without a cache answers.
  std::filesystem::remove_all(state->mailboxes_root);
  // With the mailbox cache directory removed, this listing is built from the server alone and must
  // match the refreshed page.
  EXPECT_EQ(ok("list_messages", {{"folderId", "Reuse"}, {"offset", 0}, {"limit", 5}}), again);
}

// A planted page whose UIDVALIDITY differs from the server's must not be answered; the ghost
// subject never appears, and only the real three messages do.
TEST_F(Pages, StaleCachedPageOfAnotherUidValidityIsDropped) {
  put("Stale", many(3));
  mail::MessagePage stale;
  mail::MessageSummary ghost;
  ghost.id = "3";
  ghost.folder_id = "Stale";
  ghost.subject = "ghost";
  stale.messages = {ghost};
  stale.total = 1;
  stale.sync = mail::SyncState{1, 4};  // a UIDVALIDITY Dovecot never gives a new mailbox
  mail::save_message_page_cache(state->mailboxes_root, id, mail::messages_cache_key("Stale"), stale);
  Value page = ok("list_messages", {{"folderId", "Stale"}, {"offset", 0}, {"limit", 50}});
  EXPECT_EQ(subjects(page), numbered(3, 1));
}

TEST_F(Pages, SearchAnswersTheNewestHundredHits) {
  put("Search", many(130));
  Value page = ok("search_messages", {{"folderId", "Search"}, {"query", "Body"}});
  EXPECT_EQ(page["total"], 130);
  EXPECT_EQ(page["hasMore"], false);
  // Of 130 hits only the newest 100 come back, 130 down to 31, yet total reports all 130 and
  // hasMore stays false.
  EXPECT_EQ(subjects(page), numbered(130, 31));
  Value none = ok("search_messages", {{"folderId", "Search"}, {"query", "no such words"}});
  EXPECT_EQ(none["total"], 0);
  EXPECT_TRUE(none["messages"].empty());
  // Hits or none, the page names the UIDVALIDITY its UIDs belong to, as a
  // listing of the folder does: an action on a hit is checked against it.
  Value listed = ok("list_messages", {{"folderId", "Search"}, {"offset", 0}, {"limit", 1}});
  ASSERT_TRUE(listed["sync"]["uidValidity"].is_number());
  for (const Value* p : {&page, &none}) {
    ASSERT_TRUE(p->contains("sync"));
    EXPECT_EQ((*p)["sync"]["uidValidity"], listed["sync"]["uidValidity"]);
  }
  // A quote is escaped inside the quoted string; a line break never reaches the server.
  EXPECT_EQ(ok("search_messages", {{"folderId", "Search"}, {"query", "say \"hi\\"}})["total"], 0);
  // A query with CRLF and a smuggled command is refused with an IMAP error.
  EXPECT_EQ(err("search_messages", {{"folderId", "Search"}, {"query", "x\r\nA1 LOGOUT"}}).rfind("IMAP error", 0), 0u);
}

TEST_F(Folders, ListedWithRolesCountsAndCache) {
  put("Counted", many(3));
  // Marking one of the three read leaves 2 unread in Counted.
  ok("set_read", {{"folderId", "Counted"}, {"messageIds", {"1"}}, {"read", true}});
  Value folders = ok("list_folders", Value::object());
  std::map<std::string, Value> by_id;
  for (const auto& f : folders) by_id[f["id"].get<std::string>()] = f;
  ASSERT_TRUE(by_id.count("INBOX"));
  EXPECT_EQ(by_id["INBOX"]["name"], "Inbox");
  EXPECT_EQ(by_id["INBOX"]["role"], "inbox");
  EXPECT_EQ(by_id["Sent"]["role"], "sent");
  EXPECT_EQ(by_id["Trash"]["role"], "trash");
  EXPECT_EQ(by_id["Archive"]["role"], "archive");
  EXPECT_EQ(by_id["Counted"]["total"], 3);
  EXPECT_EQ(by_id["Counted"]["unread"], 2);
  // After a listing, the cached folders equal it exactly.
  EXPECT_EQ(ok("cached_folders", Value::object()), folders);
}

TEST_F(Folders, CreateEncodesNamesAndNests) {
  // Surrounding spaces are trimmed from the display name, and the id is the IMAP modified UTF-7
  // form of the trimmed name.
  Value top = ok("create_folder", {{"name", "  Entwürfe "}, {"parentId", nullptr}});
  EXPECT_EQ(
      top,
      json::parse(
          R"({"id":"Entw&APw-rfe","name":"Entwürfe","role":null,"unread":0,"total":0,"depth":0,"selectable":true})")
          .value());
  Value sub = ok("create_folder", {{"name", "日本語"}, {"parentId", "Entw&APw-rfe"}});
  // A child's id is the parent's id, the "/" separator, then its own encoded name; depth counts
  // the levels below the top.
  EXPECT_EQ(sub["id"], "Entw&APw-rfe/&ZeVnLIqe-");
  EXPECT_EQ(sub["depth"], 1);
  // Again: the folder exists, and the answer is the same.
  EXPECT_EQ(ok("create_folder", {{"name", "日本語"}, {"parentId", "Entw&APw-rfe"}}), sub);
  // A new folder named Archive takes the archive role.
  EXPECT_EQ(ok("create_folder", {{"name", "Archive"}})["role"], "archive");
  EXPECT_EQ(err("create_folder", {{"name", "a/b"}}), "Folder names can't contain \"/\" on this server.");
  EXPECT_EQ(err("create_folder", {{"name", " \t "}}), "Enter a name for the folder.");
  bool listed = false;
  for (const auto& f : ok("list_folders", Value::object()))
    if (f["id"] == "Entw&APw-rfe/&ZeVnLIqe-") listed = f["name"] == "日本語" && f["depth"] == 1;
  EXPECT_TRUE(listed);
}

TEST_F(Folders, UnknownAccount) {
  // call is used here because the answer is checked as a whole, not through err.
  auto r = call(app, "list_folders", Value{{"accountId", "nope"}});
  EXPECT_EQ(r.value, "Account not found: nope");
}

TEST_F(Messages, GetRawAndPrefetch) {
  // Exactly 1 MiB and one byte more: the prefetch takes the first only.
  auto sized = [](int i, size_t size) {
    std::string m = test_message(i);
    m += std::string(size - m.size() - 2, 'x') + "\r\n";
    return m;
  };
  // Message 1 carries an extra UTF-8 line, so the decoded text must keep é.
  put("Fetch", {test_message(1, "caf\xC3\xA9\r\n"), sized(2, 1'048'576), sized(3, 1'048'577)});
  Value d = ok("get_message", {{"folderId", "Fetch"}, {"messageId", "1"}});
  EXPECT_EQ(d["subject"], "Message 1");
  EXPECT_EQ(d["unread"], true);
  EXPECT_EQ(d["text"], "Body text 1\r\ncafé\r\n");
  // Reading left it unread on the server.
  EXPECT_EQ(ok("list_messages", {{"folderId", "Fetch"}, {"offset", 0}, {"limit", 5}})["messages"][2]["unread"], true);
  std::string raw = ok("raw_message", {{"folderId", "Fetch"}, {"messageId", "1"}}).get<std::string>();
  // The raw source comes back with bare LF line endings where the stored message used CRLF.
  EXPECT_EQ(raw,
            "From: Sender 1 <s1@example.test>\nTo: alice@example.test\nSubject: Message 1\nDate: Mon, 1 Jul 2024 "
            "10:00:00 +0000\nMessage-ID: <m1@example.test>\nContent-Type: text/plain; charset=utf-8\n\nBody text "
            "1\ncafé\n");
  Value pre = ok("prefetch_messages", {{"folderId", "Fetch"}, {"messageIds", {"3", "2", "1"}}});
  std::vector<std::string> got;
  for (const auto& m : pre) got.push_back(m["id"].get<std::string>());
  // Message 3, one byte over 1 MiB, is left out, and the answer is in ascending id order even
  // though the request was 3, 2, 1.
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  // A request with only the oversized message, or with no ids, answers an empty array.
  EXPECT_EQ(ok("prefetch_messages", {{"folderId", "Fetch"}, {"messageIds", {"3"}}}), Value::array());
  EXPECT_EQ(ok("prefetch_messages", {{"folderId", "Fetch"}, {"messageIds", Value::array()}}), Value::array());
  EXPECT_EQ(err("get_message", {{"folderId", "Fetch"}, {"messageId", "99"}}), "Message not found");
}

TEST_F(Changes, ReadAndFlagColoursReadBack) {
  put("Flags", many(2));
  // Of two messages, offset 1 with limit 1 is message 1, the one changed below.
  auto listed = [&] {
    return ok("list_messages", {{"folderId", "Flags"}, {"offset", 1}, {"limit", 1}})["messages"][0];
  };
  ok("set_read", {{"folderId", "Flags"}, {"messageIds", {"1"}}, {"read", true}});
  EXPECT_EQ(listed()["unread"], false);
  ok("set_read", {{"folderId", "Flags"}, {"messageIds", {"1"}}, {"read", false}});
  EXPECT_EQ(listed()["unread"], true);
  // Each of the seven colours is set in turn over the last one and must read back with flagged
  // true.
  for (const char* colour : {"purple", "yellow", "red", "gray", "green", "blue", "orange"}) {
    ok("set_flag", {{"folderId", "Flags"}, {"messageIds", {"1"}}, {"color", colour}});
    Value m = listed();
    EXPECT_EQ(m["flagged"], true) << colour;
    EXPECT_EQ(m["flagColor"], colour);
  }
  // A null colour clears both the flag and its colour.
  ok("set_flag", {{"folderId", "Flags"}, {"messageIds", {"1"}}, {"color", nullptr}});
  EXPECT_EQ(listed()["flagged"], false);
  EXPECT_EQ(listed()["flagColor"], nullptr);
}

TEST_F(Changes, MoveDeleteAndEmpty) {
  put("Src", many(4));
  put("Dst", {});
  put("Bin", {});
  ok("move_messages", {{"folderId", "Src"}, {"messageIds", {"2", "1"}}, {"destFolderId", "Dst"}});
  EXPECT_EQ(subjects(ok("list_messages", {{"folderId", "Dst"}, {"offset", 0}, {"limit", 9}})), numbered(2, 1));
  // To the trash, then for good (no trash, or already in it).
  ok("delete_messages", {{"folderId", "Src"}, {"messageIds", {"3"}}, {"trashFolderId", "Bin"}});
  EXPECT_EQ(subjects(ok("list_messages", {{"folderId", "Bin"}, {"offset", 0}, {"limit", 9}})), numbered(3, 3));
  // Deleting from the trash itself removes it for good, so Bin is left empty.
  ok("delete_messages", {{"folderId", "Bin"}, {"messageIds", {"1"}}, {"trashFolderId", "Bin"}});
  EXPECT_EQ(ok("list_messages", {{"folderId", "Bin"}, {"offset", 0}, {"limit", 9}})["total"], 0);
  // Without a trash folder, message 4 is deleted outright; 1 to 3 already left, so Src is empty.
  ok("delete_messages", {{"folderId", "Src"}, {"messageIds", {"4"}}});
  EXPECT_EQ(ok("list_messages", {{"folderId", "Src"}, {"offset", 0}, {"limit", 9}})["total"], 0);
  ok("empty_folder", {{"folderId", "Dst"}});
  EXPECT_EQ(ok("list_messages", {{"folderId", "Dst"}, {"offset", 0}, {"limit", 9}})["total"], 0);
  // Emptying an already empty folder still succeeds and answers null.
  EXPECT_EQ(ok("empty_folder", {{"folderId", "Dst"}}), nullptr);
}

// ---- through the fault proxy ------------------------------------------------

struct Proxied : MailOpsFixture {
  // The fixture is started with true for this group, so every test below can set rules on proxy
  // and count the lines that pass through it.
  void SetUp() override { start(true); }
};

TEST_F(Proxied, OnlyDecimalUidsReachTheServer) {
  put("Ids", many(2));
  // Each value is refused before a command is sent. 4294967296 lies just past the 32-bit UID
  // range, "01" has a leading zero, and "0" is not a UID. set_read pairs a bad id with a good "1",
  // so the whole batch is refused.
  for (const char* bad : {"1:*", "1 FLAGS", "0", "-1", "1,2", "abc", "4294967296", "", "+1", "01"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(err("set_read", {{"folderId", "Ids"}, {"messageIds", {"1", bad}}, {"read", true}}).rfind("IMAP error", 0),
              0u);
    EXPECT_EQ(err("get_message", {{"folderId", "Ids"}, {"messageId", bad}}).rfind("IMAP error", 0), 0u);
    EXPECT_EQ(err("move_messages", {{"folderId", "Ids"}, {"messageIds", {bad}}, {"destFolderId", "INBOX"}})
                  .rfind("IMAP error", 0),
              0u);
  }
  // None of the three UID commands reached the proxy, so the checks ran before any command was
  // sent.
  EXPECT_EQ(proxy->client_lines_with("UID STORE"), 0u);
  EXPECT_EQ(proxy->client_lines_with("UID FETCH"), 0u);
  EXPECT_EQ(proxy->client_lines_with("UID MOVE"), 0u);
}

TEST_F(Proxied, FolderNamesWithLineBreaksNeverReachTheServer) {
  for (const std::string& bad :
       {std::string("a\rb"), std::string("a\nb"), std::string("Inbox\r\nA1 LOGOUT"), std::string("a\0b", 3)}) {
    EXPECT_EQ(err("create_folder", {{"name", bad}, {"parentId", nullptr}}),
              "Folder names can't contain line breaks or NUL characters.");
  }
  // No CREATE or LIST went out, so the name was refused before any command was sent.
  EXPECT_EQ(proxy->client_lines_with("CREATE"), 0u);
  EXPECT_EQ(proxy->client_lines_with("LIST"), 0u);
}

TEST_F(Proxied, MoveFallbackKeepsOtherDeletedMessages) {
  put("FromHere", many(3));
  put("ToThere", {});
  // Another client marked message 3 \Deleted without expunging it.
  put("FromHere", {test_message(4)}, "\\Deleted");
  // Every UID MOVE is answered BAD, which drives the copy-and-expunge fallback.
  proxy->on_client_line("UID MOVE", FaultProxy::Action::Reply, "{tag} BAD Unknown command", -1);
  ok("move_messages", {{"folderId", "FromHere"}, {"messageIds", {"1", "2"}}, {"destFolderId", "ToThere"}});
  EXPECT_EQ(subjects(ok("list_messages", {{"folderId", "ToThere"}, {"offset", 0}, {"limit", 9}})), numbered(2, 1));
  EXPECT_EQ(subjects(ok("list_messages", {{"folderId", "FromHere"}, {"offset", 0}, {"limit", 9}})),
            (std::vector<std::string>{"Message 4", "Message 3"}));
  // The expunge is limited to the moved UIDs 1:2, so the other client's \Deleted message stays in
  // the source folder.
  EXPECT_EQ(proxy->client_lines_with("UID COPY 1:2"), 1u);
  EXPECT_EQ(proxy->client_lines_with("UID EXPUNGE 1:2"), 1u);
}

TEST_F(Proxied, StatusOnADroppedConnectionRetriesInsteadOfCachingZeros) {
  put("Kept", many(2));
  // Without LIST-STATUS, so the counts come from STATUS commands.
  proxy->rewrite_server_line("Logged in",
                             "{tag} OK [CAPABILITY IMAP4rev1 LITERAL+ IDLE UIDPLUS MOVE SPECIAL-USE] Logged in", -1);
  proxy->on_client_line("STATUS \"Kept\"", FaultProxy::Action::Close);
  Value folders = ok("list_folders", Value::object());
  bool seen = false;
  for (const auto& f : folders)
    if (f["id"] == "Kept") seen = f["total"] == 2 && f["unread"] == 2;
  EXPECT_TRUE(seen) << folders.dump();
  // Two accepted connections show that the dropped STATUS led to one reconnect and retry, and the
  // folder shows its real counts of 2 and 2, not zeros.
  EXPECT_EQ(proxy->connections_accepted(), 2);
}

// A folder whose counts the server's answer left out is shown with those of
// the last listing, not with 0 and 0; with no earlier listing its counts go
// out as null (not known).
TEST_F(Proxied, FolderWithoutCountsKeepsThoseOfTheLastListing) {
  put("Quiet", many(2));
  // Maps the Quiet entry to its counts: (-2, -2) when both are null, and (-1, -1) when the folder
  // is missing.
  auto counts = [](const Value& folders) {
    for (const auto& f : folders)
      if (f["id"] == "Quiet") {
        if (f["total"].is_null() && f["unread"].is_null()) return std::make_pair(-2, -2);
        return std::make_pair(f["total"].get<int>(), f["unread"].get<int>());
      }
    return std::make_pair(-1, -1);
  };
  // The STATUS reply for Quiet is replaced, so the listing has no counts for it.
  proxy->rewrite_server_line("STATUS Quiet ", "* OK counts withheld", -1);
  // With no earlier listing the counts go out as null, and the cache keeps them null.
  EXPECT_EQ(counts(ok("list_folders", Value::object())), std::make_pair(-2, -2));
  EXPECT_EQ(counts(ok("cached_folders", Value::object())), std::make_pair(-2, -2));
  proxy->clear_rules();
  EXPECT_EQ(counts(ok("list_folders", Value::object())), std::make_pair(2, 2));
  put("Quiet", {test_message(3)});
  proxy->rewrite_server_line("STATUS Quiet ", "* OK counts withheld", -1);
  // A third message was added, but with its counts withheld, the folder still shows the 2 and 2 of
  // the last full listing.
  EXPECT_EQ(counts(ok("list_folders", Value::object())), std::make_pair(2, 2));
}

TEST_F(Proxied, UnsolicitedFetchIsNotTheAnswer) {
  put("Unsol", many(2));
  // Another client's flag change arrives before the answer to UID FETCH 2.
  proxy->inject_after_server_line("Select completed", "* 1 FETCH (UID 1 FLAGS (\\Flagged))\r\n");
  Value d = ok("get_message", {{"folderId", "Unsol"}, {"messageId", "2"}});
  EXPECT_EQ(d["subject"], "Message 2");
  EXPECT_EQ(d["flagged"], false);
}

TEST_F(Proxied, DroppedFetchReconnectsOnce) {
  put("Drop", many(1));
  proxy->on_client_line("UID FETCH 1 (UID FLAGS BODY.PEEK[])", FaultProxy::Action::Close);
  EXPECT_EQ(ok("get_message", {{"folderId", "Drop"}, {"messageId", "1"}})["subject"], "Message 1");
  // The FETCH line seen twice means the dropped connection led to exactly one reconnect and
  // resend.
  EXPECT_EQ(proxy->client_lines_with("UID FETCH 1 (UID FLAGS BODY.PEEK[])"), 2u);
}

}  // namespace
}  // namespace qv::test
