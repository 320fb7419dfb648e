// The folder and message commands of a Microsoft account, through the
// dispatcher, against the local Graph.
#include "accounts/mail_states.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/graph_fixture.hpp"

namespace qv::test {
namespace {

// Gives the Microsoft account "token-a", which the server accepts. A stored password lookup fails
// with an auth error, and a Google account gets a token that no server here accepts.
class GraphTokens : public providers::CredentialSource {
 public:
  Task<Result<std::string>> stored_password(const std::string&) override {
    co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
  }
  std::shared_ptr<providers::AccessTokenSource> google_tokens(const std::string&, const std::string&,
                                                              const std::optional<std::string>&) override {
    return std::make_shared<FixedTokens>("unused");
  }
  std::shared_ptr<providers::AccessTokenSource> microsoft_tokens(const std::string&, const std::string&,
                                                                 const std::string&) override {
    return std::make_shared<FixedTokens>("token-a");
  }
};

struct GraphCommands : ::testing::Test {
  GraphServer server;
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::shared_ptr<AppState> state;
  // The account id that every command names through ok and err.
  const std::string id = "5d1e3a52-0f43-4c41-9d55-3f1e0c0de0aa";

  // The server starts with Inbox, Deleted Items, and Sub under Inbox. One Microsoft account is
  // stored under the app root, and register_mail_states wires the dispatcher to the local Graph
  // with 10ms retries.
  void SetUp() override {
    server.accept_token("token-a");
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    server.add_folder({"trash-id", "Deleted Items", "", "deleteditems"});
    server.add_folder({"sub-id", "Sub", "inbox-id", ""});
    AccountConfig a;
    a.id = id;
    a.kind = AccountKind::Microsoft;
    a.name = "Work";
    a.email = "me@contoso.example";
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "cache" / "mailboxes",
                                       std::vector<AccountConfig>{a});
    app->states().manage(state);
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    auto env = std::make_shared<providers::ImapEnvironment>();
    env->credentials = std::make_shared<GraphTokens>();
    env->graph.base = server.base_url();
    env->graph.timing.retry_unit = std::chrono::milliseconds(10);
    register_mail_states(*app, env);
  }
  void TearDown() override { close_test_app(app, state); }

  // day must be one digit, since it completes "2024-06-1": day 1 gives the 11th, and a larger day
  // sorts later. Any key in extra replaces the default of the same name.
  void add(const std::string& mid, const std::string& folder, int day, json::Value extra = json::Value::object()) {
    GraphServer::Message m;
    m.id = mid;
    m.folder_id = folder;
    m.record = {{"subject", "Subject " + mid},
                {"receivedDateTime", "2024-06-1" + std::to_string(day) + "T09:00:00Z"},
                {"from", {{"emailAddress", {{"name", "Bo"}, {"address", "bo@example.com"}}}}},
                {"body", {{"contentType", "html"}, {"content", "<p>" + mid + "</p>"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m.record[it.key()] = it.value();
    // Written with CRLF line endings; raw_message below returns them with LF.
    m.mime = "Subject: " + mid + "\r\n\r\nline\r\n";
    server.add_message(std::move(m));
  }
  // Runs a command for the fixed account; ok returns its value, err returns its failure text.
  json::Value ok(const std::string& name, json::Value extra) {
    return call_account_ok(app, id, name, std::move(extra));
  }
  std::string err(const std::string& name, json::Value extra) {
    return call_account_err(app, id, name, std::move(extra));
  }
};

// Inbox comes first, then the trash, then Sub one level down; cached_folders must return the same
// list.
TEST_F(GraphCommands, FoldersAreListedAndCached) {
  auto folders = ok("list_folders", json::Value::object());
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0]["id"], "inbox-id");
  EXPECT_EQ(folders[0]["role"], "inbox");
  EXPECT_EQ(folders[1]["role"], "trash");
  EXPECT_EQ(folders[2]["name"], "Sub");
  EXPECT_EQ(folders[2]["depth"], 1);
  EXPECT_EQ(ok("cached_folders", json::Value::object()), folders);

  // The name is trimmed, and the returned folder reports depth 0 even though it was made under
  // Inbox. A blank name is refused with a message.
  auto created = ok("create_folder", {{"name", "  Projects "}, {"parentId", "inbox-id"}});
  EXPECT_EQ(created["name"], "Projects");
  EXPECT_EQ(created["depth"], 0);
  EXPECT_EQ(err("create_folder", {{"name", "  "}}), "Enter a name for the folder.");
}

TEST_F(GraphCommands, PagesSearchAndWholeMessages) {
  add("a", "inbox-id", 1);
  add("b", "inbox-id", 2, {{"isRead", true}});
  add("c", "inbox-id", 3);
  // Newest first, so c (day 3) leads. total counts all three, and hasMore is set because one
  // message is left.
  auto page = ok("list_messages", {{"folderId", "inbox-id"}, {"offset", 0}, {"limit", 2}});
  ASSERT_EQ(page["messages"].size(), 2u);
  EXPECT_EQ(page["messages"][0]["id"], "c");
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["hasMore"], true);
  EXPECT_FALSE(page.contains("sync"));
  EXPECT_EQ(ok("cached_messages", {{"folderId", "inbox-id"}}), page);
  // A cached page never raises a Microsoft account's limit.
  ok("list_messages", {{"folderId", "inbox-id"}, {"offset", 0}, {"limit", 1}});
  // The last request asked the server for one message from offset 0, so the smaller limit went to
  // the server instead of being answered from the larger cached page.
  EXPECT_NE(server.lines().back().find("$top=1&$skip=0"), std::string::npos);

  auto found = ok("search_messages", {{"folderId", "inbox-id"}, {"query", "Subject b"}});
  ASSERT_EQ(found["messages"].size(), 1u);
  // b was added with isRead true.
  EXPECT_EQ(found["messages"][0]["unread"], false);

  auto detail = ok("get_message", {{"folderId", "inbox-id"}, {"messageId", "a"}});
  EXPECT_EQ(detail["html"], "<p>a</p>");
  // An HTML body gives html and a null text.
  EXPECT_EQ(detail["text"], nullptr);
  // Unknown ids are left out, so three ids give two messages, in their given order.
  auto several = ok("prefetch_messages", {{"folderId", "inbox-id"}, {"messageIds", {"a", "missing", "c"}}});
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(several[1]["id"], "c");
  EXPECT_EQ(ok("raw_message", {{"folderId", "inbox-id"}, {"messageId", "b"}}), "Subject: b\n\nline\n");
  EXPECT_EQ(err("get_message", {{"folderId", "inbox-id"}, {"messageId", "gone"}}),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
}

TEST_F(GraphCommands, ReadFlagMoveDeleteAndEmpty) {
  add("a", "inbox-id", 1, {{"categories", {"Mine", "Red category"}}});
  add("b", "inbox-id", 2);
  add("c", "inbox-id", 3);
  add("d", "inbox-id", 4);
  // The folderId names no folder, and the call still succeeds.
  EXPECT_EQ(ok("set_read", {{"folderId", "ignored"}, {"messageIds", {"a", "b"}}, {"read", true}}), nullptr);
  EXPECT_EQ(server.message("b")->record["isRead"], true);
  EXPECT_EQ(ok("set_flag", {{"folderId", "inbox-id"}, {"messageIds", {"a"}}, {"color", "purple"}}), nullptr);
  // Choosing purple replaces the colour category and keeps "Mine".
  EXPECT_EQ(server.message("a")->record["categories"], json::Value({"Mine", "Purple category"}));
  EXPECT_EQ(ok("set_flag", {{"folderId", "inbox-id"}, {"messageIds", {"a"}}, {"color", nullptr}}), nullptr);
  // A null colour clears the flag.
  EXPECT_EQ(server.message("a")->record["flag"]["flagStatus"], "notFlagged");

  EXPECT_EQ(ok("move_messages", {{"folderId", "inbox-id"}, {"messageIds", {"a"}}, {"destFolderId", "sub-id"}}),
            nullptr);
  EXPECT_EQ(server.message("a")->folder_id, "sub-id");
  // To the trash when one is named and differs; for good otherwise.
  ok("delete_messages", {{"folderId", "inbox-id"}, {"messageIds", {"b"}}, {"trashFolderId", "trash-id"}});
  EXPECT_EQ(server.message("b")->folder_id, "trash-id");
  ok("delete_messages", {{"folderId", "trash-id"}, {"messageIds", {"b"}}, {"trashFolderId", "trash-id"}});
  EXPECT_FALSE(server.message("b"));
  ok("delete_messages", {{"folderId", "inbox-id"}, {"messageIds", {"c"}}});
  EXPECT_FALSE(server.message("c"));

  // Only Inbox is emptied; a was moved to Sub earlier and survives.
  EXPECT_EQ(ok("empty_folder", {{"folderId", "inbox-id"}}), nullptr);
  EXPECT_TRUE(server.message_ids("inbox-id").empty());
  EXPECT_TRUE(server.message("a"));
}

TEST_F(GraphCommands, UnknownAccount) {
  auto r = call(app, "list_folders", json::Value{{"accountId", "nobody"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Account not found: nobody");
  // An unknown account fails before any request reaches the server.
  EXPECT_TRUE(server.log().empty());
}

}  // namespace
}  // namespace qv::test
