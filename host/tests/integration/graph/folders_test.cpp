/*
 * Tests Graph folder listing and folder creation against the local server, through the GraphTest
 * fixture's provider. A listing reads the top level page by page and walks child folders depth
 * first down to depth 3. For each well-known role it asks which folder has it, once per provider;
 * concurrent listings share that lookup, and it is repeated until one succeeds. A failing page, a
 * foreign or looping next link, or too many pages fails the whole listing. Creation posts the
 * display name, under the parent's escaped id when one is given.
 */
#include "providers/graph/folders.hpp"
#include "base/runtime/join.hpp"
#include "providers/graph/request.hpp"
#include "support/graph_fixture.hpp"

namespace qv::test {
namespace {

using namespace providers;

// "name@depth" strings, so one comparison checks both order and depth.
std::vector<std::string> names(const std::vector<mail::Folder>& folders) {
  std::vector<std::string> out;
  for (auto& f : folders) out.push_back(f.name + "@" + std::to_string(f.depth));
  return out;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(GraphTest, FolderWalkIsDepthFirstFromTheLastPushedPage) {
  // Top level (page size 3): A (children), B, C (children) | D
  server.set_page_size(3);
  server.add_folder({"a", "A", "", "inbox"});
  server.add_folder({"b", "B", "", ""});
  server.add_folder({"c", "C", "", ""});
  server.add_folder({"d", "D", "", "archive"});
  server.add_folder({"a1", "A1", "a", ""});
  server.add_folder({"c1", "C1", "c", ""});
  server.add_folder({"c1x", "C1x", "c1", ""});
  auto folders = run(graph_list_folders(*provider));
  ASSERT_TRUE(folders) << folders.error().display();
  // The first page gives A, B and C. C, pushed last, is walked first (C1, then its child C1x),
  // then A's child A1, and only then D from the second page.
  EXPECT_EQ(names(*folders), (std::vector<std::string>{"A@0", "B@0", "C@0", "C1@1", "C1x@2", "A1@1", "D@0"}));
  EXPECT_EQ((*folders)[0].role, mail::FolderRole::Inbox);
  EXPECT_EQ((*folders)[6].role, mail::FolderRole::Archive);
  EXPECT_FALSE((*folders)[1].role);

  auto lines = server.lines();
  // One lookup per role per provider; here, the inbox one.
  EXPECT_EQ(count_prefix(lines, "GET /v1.0/me/mailFolders/inbox?$select=id"), 1u);
  // The top level's two pages: the first and its next-page link.
  EXPECT_EQ(count_prefix(lines, "GET /v1.0/me/mailFolders?$top=250"), 2u);
  EXPECT_EQ(count_prefix(lines, "GET /v1.0/me/mailFolders/c/childFolders?$top=250"), 1u);
  // Roles are found once per provider.
  auto again = run(graph_list_folders(*provider));
  ASSERT_TRUE(again);
  EXPECT_EQ(count_prefix(server.lines(), "GET /v1.0/me/mailFolders/inbox?$select=id"), 1u);
}

TEST_F(GraphTest, FoldersBelowDepthThreeAreNotRequested) {
  server.add_folder({"l0", "L0", "", ""});
  server.add_folder({"l1", "L1", "l0", ""});
  server.add_folder({"l2", "L2", "l1", ""});
  server.add_folder({"l3", "L3", "l2", ""});
  server.add_folder({"l4", "L4", "l3", ""});
  server.add_folder({"l4b", "L4b", "l3", ""});
  auto folders = run(graph_list_folders(*provider));
  ASSERT_TRUE(folders);
  // L3 at depth 3 is listed, but its children L4 and L4b are never asked for.
  EXPECT_EQ(names(*folders), (std::vector<std::string>{"L0@0", "L1@1", "L2@2", "L3@3"}));
  EXPECT_EQ(count_prefix(server.lines(), "GET /v1.0/me/mailFolders/l3/childFolders"), 0u);
}

TEST_F(GraphTest, RoleLookupsAreRepeatedUntilOneSucceeds) {
  server.add_folder({"x", "Inbox", "", ""});  // named Inbox, but not the well-known one
  auto first = run(graph_list_folders(*provider));
  ASSERT_TRUE(first);
  // No server folder has a well-known role, so every lookup fails and the folder named Inbox gets
  // no role.
  EXPECT_FALSE((*first)[0].role);
  auto second = run(graph_list_folders(*provider));
  ASSERT_TRUE(second);
  auto lines = server.lines();
  // Nothing was found the first time, so the second listing asks for every role again: two
  // requests for each.
  for (const char* wk : {"inbox", "sentitems", "drafts", "deleteditems", "junkemail", "archive"})
    EXPECT_EQ(count_prefix(lines, std::string("GET /v1.0/me/mailFolders/") + wk + "?$select=id"), 2u) << wk;
}

TEST_F(GraphTest, ConcurrentListingsShareOneRoleLookup) {
  server.add_folder({"i", "Inbox", "", "inbox"});
  // A 30ms delay on every answer makes the two listings overlap.
  server.set_delay(std::chrono::milliseconds(30));
  auto both = run([&]() -> Task<std::pair<bool, bool>> {
    auto p = provider;
    std::vector<Task<Result<std::vector<mail::Folder>>>> tasks;
    tasks.push_back([](std::shared_ptr<GraphProvider> p) -> Task<Result<std::vector<mail::Folder>>> {
      co_return co_await graph_list_folders(*p);
    }(p));
    tasks.push_back([](std::shared_ptr<GraphProvider> p) -> Task<Result<std::vector<mail::Folder>>> {
      co_return co_await graph_list_folders(*p);
    }(p));
    auto r = co_await run_all(std::move(tasks));
    co_return std::make_pair(r[0] && (*r[0])[0].role == mail::FolderRole::Inbox,
                             r[1] && (*r[1])[0].role == mail::FolderRole::Inbox);
  }());
  EXPECT_TRUE(both.first);
  EXPECT_TRUE(both.second);
  // Both listings got the Inbox role from a single lookup.
  EXPECT_EQ(count_prefix(server.lines(), "GET /v1.0/me/mailFolders/inbox?$select=id"), 1u);
}

TEST_F(GraphTest, FolderListingFailures) {
  struct Case {
    HttpReply reply;
    std::string text;
  } cases[] = {
      {HttpReply::json(200, R"({"value":[{"id":"a"}]})"), "missing field `displayName`"},
      {HttpReply::json(200, R"({"value":[{"id":"a","displayName":"A","unreadItemCount":null}]})"),
       "invalid type: null, expected u32"},
      {GraphServer::error(403, "ErrorAccessDenied", "Access is denied."),
       "Microsoft Graph (403 Forbidden): Access is denied."},
  };
  for (auto& c : cases) {
    // Uses a fresh provider for each case, so no roles are cached from an earlier case.
    auto p = make_provider("token-a");
    // The fault must meet the page request, not a role lookup.
    server.intercept([&c](const HttpRequest& r) -> std::optional<HttpReply> {
      if (r.query == "$select=id") return GraphServer::error(404, "ErrorFolderNotFound", "not found");
      if (r.query == "$top=250") return c.reply;
      return std::nullopt;
    });
    auto folders = run(graph_list_folders(*p));
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().display(), c.text);
  }
}

TEST_F(GraphTest, AFailureOnTheThirdPageAnswersNoFolders) {
  server.set_page_size(1);
  for (const char* id : {"a", "b", "c", "d"}) server.add_folder({id, id, "", ""});
  int pages = 0;
  server.intercept([&](const HttpRequest& r) -> std::optional<HttpReply> {
    // Page size 1 puts each of the four folders on its own page, and the third page request fails
    // with a 500.
    if (r.path == "/v1.0/me/mailFolders" && ++pages == 3) return GraphServer::error(500, "x", "boom");
    return std::nullopt;
  });
  auto folders = run(graph_list_folders(*provider));
  ASSERT_FALSE(folders);
  // The pages already read are dropped; the listing fails with the server's error.
  EXPECT_EQ(folders.error().display(), "Microsoft Graph (500 Internal Server Error): boom");
}

TEST_F(GraphTest, NextLinksOffTheOriginOrInALoopEndTheWalk) {
  // A next link that points at the very page carrying it, so following it repeats that page.
  std::string loop = server.base_url() + "/me/mailFolders?$top=250&$skip=1";
  struct Case {
    std::string link;
    std::string text;
  } cases[] = {
      {"http://graph.example.invalid/v1.0/me/mailFolders?$skip=1", kForeignNextLink},
      {loop, kTooManyPages},
  };
  // Each page answers with the case's link, one foreign and one looping.
  for (auto& c : cases) {
    auto p = make_provider("token-a");
    server.intercept([&](const HttpRequest& r) -> std::optional<HttpReply> {
      if (r.path != "/v1.0/me/mailFolders") return std::nullopt;
      json::Value page = {{"value", json::Value::array({{{"id", "a"}, {"displayName", "A"}}})},
                          {"@odata.nextLink", c.link}};
      return HttpReply::json(200, json::to_compact(page));
    });
    auto folders = run(graph_list_folders(*p));
    ASSERT_FALSE(folders);
    EXPECT_EQ(folders.error().display(), c.text);
  }
  // A loop is noticed at its first repetition.
  EXPECT_LE(count_prefix(server.lines(), "GET /v1.0/me/mailFolders?$top=250&$skip=1"), 2u);
}

TEST_F(GraphTest, PageBoundEndsAServerThatNeverEndsItsCollection) {
  // 740: Five pages were requested before the walk stopped.
  provider->settings.max_pages = 5;
  int n = 0;
  server.intercept([&](const HttpRequest& r) -> std::optional<HttpReply> {
    if (r.path != "/v1.0/me/mailFolders") return std::nullopt;
    json::Value page = {{"value", json::Value::array()},
                        {"@odata.nextLink", server.base_url() + "/me/mailFolders?$skip=" + std::to_string(++n)}};
    return HttpReply::json(200, json::to_compact(page));
  });
  auto folders = run(graph_list_folders(*provider));
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error().display(), kTooManyPages);
  EXPECT_EQ(n, 5);
}

TEST_F(GraphTest, CreatingFolders) {
  // An id containing '/' and '+' shows that the parent id is percent-encoded in the path, as the
  // last log check confirms.
  server.add_folder({"par/ent+1", "Parent", "", ""});
  auto top = run(graph_create_folder(*provider, "Projects", std::nullopt));
  ASSERT_TRUE(top) << top.error().display();
  EXPECT_FALSE(top->id.empty());
  EXPECT_EQ(top->name, "Projects");
  auto child = run(graph_create_folder(*provider, "Child", std::string("par/ent+1")));
  ASSERT_TRUE(child);
  // The returned child reports depth 0 and no role.
  EXPECT_EQ(child->depth, 0u);
  EXPECT_FALSE(child->role);
  auto log = server.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].request.method + " " + log[0].request.target, "POST /v1.0/me/mailFolders");
  EXPECT_EQ(log[0].request.body, R"({"displayName":"Projects"})");
  EXPECT_EQ(log[0].request.header("Content-Type"), "application/json");
  EXPECT_EQ(log[1].request.target, "/v1.0/me/mailFolders/par%2Fent%2B1/childFolders");

  // Creating the same name at the top level again passes the server's 409 text through.
  auto exists = run(graph_create_folder(*provider, "Projects", std::nullopt));
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().display(),
            "Microsoft Graph (409 Conflict): A folder with the specified name already exists.");
  // A 201 without an id still succeeds, with an empty id.
  server.fault("POST", "/me/mailFolders", HttpReply::json(201, R"({"displayName":"x"})"));
  auto no_id = run(graph_create_folder(*provider, "x", std::nullopt));
  ASSERT_TRUE(no_id);
  EXPECT_EQ(no_id->id, "");
  // A 201 whose body is not JSON fails as an HTTP-kind error.
  server.fault("POST", "/me/mailFolders", HttpReply::text(201, "created"));
  auto not_json = run(graph_create_folder(*provider, "y", std::nullopt));
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind(), AppError::Kind::Http);
}

}  // namespace
}  // namespace qv::test
