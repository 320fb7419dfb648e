/*
 * Runs the Graph message functions against the fake GraphServer from GraphTest and checks both the
 * results they return and the exact requests the server logged. Each test seeds messages with
 * add(), may install faults or an interceptor for particular methods and paths, runs a coroutine
 * through run(), and then reads server.log(), targets() or the server's stored messages. The
 * fixture folder id "inbox/1" contains a slash, so every URL built from it shows how ids are
 * percent-encoded. Faults and the log live on the shared server, so checks of log sizes and
 * indices count every request a test has sent so far.
 */
#include "providers/graph/messages.hpp"

#include <functional>
#include <map>

#include "support/graph_fixture.hpp"

namespace qv::test {
namespace {

using namespace providers;
using json::Value;

// Fixture that adds an Inbox with id "inbox/1" and an Archive with id "archive-id" on top of the
// GraphTest server and provider.
class GraphMessagesTest : public GraphTest {
 protected:
  // The base SetUp runs first so that the server exists before folders are added to it.
  void SetUp() override {
    GraphTest::SetUp();
    server.add_folder({"inbox/1", "Inbox", "", "inbox"});
    server.add_folder({"archive-id", "Archive", "", "archive"});
  }
  // Adds a message received on day `day` of May 2024 in the Inbox.
  std::string add(const std::string& id, int day, Value extra = Value::object(),
                  std::vector<GraphServer::Attachment> atts = {}) {
    GraphServer::Message m;
    m.id = id;
    m.folder_id = "inbox/1";
    // The record has the shape of a Graph message resource. The day is zero-padded, so day 5 gives
    // "2024-05-05T08:00:00Z" and day 12 gives "2024-05-12T08:00:00Z".
    m.record = {
        {"subject", "Message " + id},
        {"receivedDateTime", "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T08:00:00Z"},
        {"from", {{"emailAddress", {{"name", "Ann"}, {"address", "ann@example.com"}}}}}};
    // Keys in extra overwrite the defaults, so a test can replace the subject or add a body,
    // recipients or categories.
    for (auto it = extra.begin(); it != extra.end(); ++it) m.record[it.key()] = it.value();
    m.attachments = std::move(atts);
    // The mime text is what the $value endpoint returns, as RawSourceIsTheValueBytes checks.
    m.mime = "Subject: " + id + "\r\n\r\nbody\r\n";
    server.add_message(std::move(m));
    return id;
  }
  // Joins each logged request's method and full target, query included, in the order the server
  // received them.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (auto& l : server.log()) out.push_back(l.request.method + " " + l.request.target);
    return out;
  }
};

TEST_F(GraphMessagesTest, PageRequestAndFields) {
  // m1 to m5 fall on days 1 to 5 and "pdf" on day 6. Newest first with offset 1 and top 3 skips
  // "pdf" and gives m5, m4, m3, while $count=true reports all 6, so has_more holds.
  for (int d = 1; d <= 5; ++d) add("m" + std::to_string(d), d);
  add("pdf", 6, Value::object(), {{"a1", "report.pdf", "application/pdf", "", false, "%PDF"}});
  auto page = run(graph_list_messages(*provider, "inbox/1", 1, 3));
  ASSERT_TRUE(page) << page.error().display();
  std::vector<std::string> ids;
  for (auto& m : page->messages) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"m5", "m4", "m3"}));
  EXPECT_EQ(page->total, 6u);
  EXPECT_TRUE(page->has_more);
  EXPECT_FALSE(page->sync);
  EXPECT_EQ(page->messages[0].folder_id, "inbox/1");
  // The folder id is sent as inbox%2F1, and attachments are expanded with only id, name and
  // isInline.
  EXPECT_EQ(
      targets().at(0),
      "GET /v1.0/me/mailFolders/inbox%2F1/messages?$select=id,subject,from,toRecipients,receivedDateTime,"
      "bodyPreview,isRead,flag,categories,hasAttachments,parentFolderId,conversationId,internetMessageHeaders"
      "&$expand=attachments($select=id,name,isInline)&$orderby=receivedDateTime%20desc&$top=3&$skip=1&$count=true");

  // Offset 0 and top 1 return the newest message, "pdf", whose expanded attachment supplies
  // attachment_names.
  auto first = run(graph_list_messages(*provider, "inbox/1", 0, 1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->messages.at(0).attachment_names, std::vector<std::string>{"report.pdf"});
}

TEST_F(GraphMessagesTest, PageWithoutCountCountsFromTheOffset) {
  // The faked answer has two items and neither @odata.count nor a nextLink, so the total is
  // counted from the offset: 50 + 2 = 52.
  server.fault("GET", "/messages", HttpReply::json(200, R"({"value":[{"id":"a"},{"id":"b"}]})"));
  auto page = run(graph_list_messages(*provider, "inbox/1", 50, 20));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 52u);
  EXPECT_FALSE(page->has_more);
  // A "value" that is an object instead of an array is a Json error that carries the decoder's
  // message.
  server.fault("GET", "/messages", HttpReply::json(200, R"({"value":{}})"));
  auto bad = run(graph_list_messages(*provider, "inbox/1", 0, 20));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppError::Kind::Json);
  EXPECT_EQ(bad.error().display(), "invalid type: map, expected a sequence");
}

TEST_F(GraphMessagesTest, SearchRemovesQuotesAndQuotesTheWholeText) {
  add("hit", 1, {{"subject", "The annual report 2024"}});
  add("miss", 2, {{"subject", "Lunch"}});
  // The faked reply lists one hit but claims a nextLink and a count of 9. The search still reports
  // a total of 1 and no more pages, so both fields are ignored.
  server.fault("GET", "/messages",
               HttpReply::json(200, R"({"value":[{"id":"hit"}],"@odata.nextLink":"x","@odata.count":9})"));
  auto page = run(graph_search(*provider, "inbox/1", "annual \"report\""));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 1u);
  EXPECT_FALSE(page->has_more);
  // Inner quotes are removed and the whole text is wrapped in %22 with the space as "+". The
  // request has $top=100 and no $orderby, $skip or $expand.
  EXPECT_EQ(targets().at(0),
            "GET /v1.0/me/mailFolders/inbox%2F1/messages?$select=id,subject,from,toRecipients,receivedDateTime,"
            "bodyPreview,isRead,flag,categories,hasAttachments,parentFolderId,conversationId,internetMessageHeaders"
            "&$top=100&$search=%22annual+report%22");
  // The first search used up the fault, so this one reaches the fake server's own matching.
  auto live = run(graph_search(*provider, "inbox/1", "annual report"));
  ASSERT_TRUE(live);
  ASSERT_EQ(live->messages.size(), 1u);
  EXPECT_EQ(live->messages[0].subject, "The annual report 2024");
  // Without $expand, search results carry no attachment names.
  EXPECT_TRUE(live->messages[0].attachment_names.empty());
}

TEST_F(GraphMessagesTest, WholeMessageWithInlineImagesAndAttachments) {
  // The logo is referenced twice. The "gone" fetch is made to fail. The "evil" attachment has a
  // content type that contains a quote.
  std::string html =
      R"(<p>Hi</p><img src="cid:logo@x"><img src="cid:logo@x"><img src="cid:gone@x"><img src="cid:evil@x">)";
  add("m/1", 1,
      {{"body", {{"contentType", "html"}, {"content", html}}},
       {"ccRecipients", Value::array({{{"emailAddress", {{"address", "cc@example.com"}}}}})},
       {"replyTo", Value::array({{{"emailAddress", {{"name", "R"}, {"address", "r@example.com"}}}}})},
       {"internetMessageId", "<id1@example.com>"},
       {"internetMessageHeaders", Value::array({{{"name", "References"}, {"value", "<a@x> <b@x>"}}})}},
      {{"att-logo", "logo.png", "image/png", "logo@x", true, "PNG"},
       {"att-gone", "gone.png", "image/png", "gone@x", true, "GONE"},
       {"att-evil", "evil.png", "image/png\" onerror=\"alert(1)", "evil@x", true, "EVIL"},
       {"att-doc", "doc.pdf", "application/pdf", "", false, "%PDF-1"}});
  // Only the fetch of att-gone fails, so its reference stays cid:gone@x while the whole message
  // still loads.
  server.fault("GET", "/attachments/att-gone", GraphServer::error(500, "x", "boom"));
  auto d = run(graph_get_message(*provider, "inbox/1", "m/1"));
  ASSERT_TRUE(d) << d.error().display();
  // Both logo references become the same data URL. The quoted content type is not written into the
  // attribute, and application/octet-stream is used instead.
  EXPECT_EQ(*d->html, R"(<p>Hi</p><img src="data:image/png;base64,UE5H"><img src="data:image/png;base64,UE5H">)"
                      R"(<img src="cid:gone@x"><img src="data:application/octet-stream;base64,RVZJTA==">)");
  EXPECT_FALSE(d->text);
  ASSERT_EQ(d->attachments.size(), 1u);
  // Only the non-inline attachment is listed. Its size 6 is the length of "%PDF-1".
  EXPECT_EQ(d->attachments[0], (mail::MessageAttachment{"att-doc", "att-doc", "doc.pdf", 6, "application/pdf"}));
  ASSERT_EQ(d->cc.size(), 1u);
  EXPECT_EQ(d->cc[0].email, "cc@example.com");
  EXPECT_TRUE(d->bcc.empty());
  EXPECT_EQ(d->reply_to.at(0).name, "R");
  EXPECT_EQ(d->message_id_header, "<id1@example.com>");
  EXPECT_EQ(d->references, (std::vector<std::string>{"<a@x>", "<b@x>"}));
  EXPECT_EQ(d->summary.id, "m/1");
  // The summary built from a full fetch has no attachment names, unlike a page listing.
  EXPECT_TRUE(d->summary.attachment_names.empty());

  auto log = server.log();
  EXPECT_EQ(log[0].request.target,
            "/v1.0/me/messages/m%2F1?$select=id,subject,from,toRecipients,receivedDateTime,bodyPreview,isRead,flag,"
            "categories,hasAttachments,parentFolderId,conversationId,internetMessageHeaders,ccRecipients,"
            "bccRecipients,replyTo,body,internetMessageId");
  // The Prefer header asks Graph for the body as html.
  EXPECT_EQ(log[0].request.header("Prefer"), "outlook.body-content-type=\"html\"");
  EXPECT_EQ(log[1].request.target, "/v1.0/me/messages/m%2F1/attachments?$select=id,name,size,contentType,isInline");
  // Inline attachments one by one, in order; the document is not fetched.
  ASSERT_EQ(log.size(), 5u);
  // log[3] is the failed att-gone request. No request is made for the non-inline doc.pdf.
  EXPECT_EQ(log[2].request.target, "/v1.0/me/messages/m%2F1/attachments/att-logo");
  EXPECT_EQ(log[4].request.target, "/v1.0/me/messages/m%2F1/attachments/att-evil");
}

// An inline attachment replaces only references to its whole content id:
// "img1@x" comes first and leaves "cid:img10@x" to its own attachment.
TEST_F(GraphMessagesTest, InlineImagesByWholeContentId) {
  add("m/2", 1,
      {{"body",
        {{"contentType", "html"},
         {"content", R"x(<img src="cid:img10@x"><img src='cid:img1@x'><p style="background:url(cid:img1@x)">)x"
                     R"(<img src="cid:img1@x.png">)"}}}},
      {{"att-1", "1.png", "image/png", "img1@x", true, "ONE"},
       {"att-10", "10.png", "image/png", "img10@x", true, "TEN"}});
  auto d = run(graph_get_message(*provider, "inbox/1", "m/2"));
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(*d->html, R"(<img src="data:image/png;base64,VEVO"><img src='data:image/png;base64,T05F'>)"
                      R"x(<p style="background:url(data:image/png;base64,T05F)"><img src="cid:img1@x.png">)x");
}

TEST_F(GraphMessagesTest, WholeMessageEdgeCases) {
  // A text body with an inline attachment that the body does not reference.
  add("plain", 1, {{"body", {{"contentType", "text"}, {"content", "no images here"}}}},
      {{"i1", "x.png", "image/png", "x", true, "X"}});
  auto d = run(graph_get_message(*provider, "inbox/1", "plain"));
  ASSERT_TRUE(d);
  // The text content comes back in the html field unchanged.
  EXPECT_EQ(d->html, "no images here");
  // Only the message request and the attachment list are logged.
  EXPECT_EQ(server.log().size(), 2u);  // no attachment fetched one by one

  // A failing attachment list does not fail the message; it only leaves attachments empty.
  server.fault("GET", "/attachments", GraphServer::error(500, "x", "boom"));
  auto no_list = run(graph_get_message(*provider, "inbox/1", "plain"));
  ASSERT_TRUE(no_list);
  EXPECT_TRUE(no_list->attachments.empty());

  // For an unknown id, the server's 404 text reaches the caller as it is.
  auto gone = run(graph_get_message(*provider, "inbox/1", "missing"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
}

TEST_F(GraphMessagesTest, PrefetchGoesInGroupsOfFourAndDropsFailures) {
  for (auto id : {"a", "b", "c", "d", "e"}) add(id, 1);
  server.fault("GET", "/me/messages/b", GraphServer::error(500, "x", "boom"));
  // The delay keeps requests open long enough for their logged times to show grouping.
  server.set_delay(std::chrono::milliseconds(40));
  auto details = run(graph_prefetch_messages(*provider, "inbox/1", {"a", "b", "c", "d", "e"}));
  std::vector<std::string> ids;
  for (auto& d : details) ids.push_back(d.summary.id);
  // b is dropped and the order of the others is kept.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d", "e"}));
  // e's message request comes only after every request of the first group.
  auto log = server.log();
  // Returns the first logged time for a path, or the latest possible time, so a request that was
  // never sent fails the comparison.
  auto at = [&](const std::string& target) {
    for (auto& l : log)
      if (l.request.path == target) return l.at;
    return std::chrono::steady_clock::time_point::max();
  };
  for (auto id : {"a", "b", "c", "d"}) EXPECT_LT(at(std::string("/v1.0/me/messages/") + id), at("/v1.0/me/messages/e"));
  // b is left out because its message fetch failed.
  for (auto id : {"a", "c", "d"})
    EXPECT_LT(at(std::string("/v1.0/me/messages/") + id + "/attachments"), at("/v1.0/me/messages/e"));
  // An empty id list gives an empty result.
  EXPECT_TRUE(run(graph_prefetch_messages(*provider, "inbox/1", {})).empty());
}

TEST_F(GraphMessagesTest, RawSourceIsTheValueBytes) {
  add("r1", 1);
  auto raw = run(graph_raw_message(*provider, "r1"));
  ASSERT_TRUE(raw);
  // The bytes are exactly the mime text set by add().
  EXPECT_EQ(*raw, "Subject: r1\r\n\r\nbody\r\n");
  EXPECT_EQ(targets().back(), "GET /v1.0/me/messages/r1/$value");
}

TEST_F(GraphMessagesTest, MarkingReadSendsOnePatchPerMessage) {
  add("a", 1);
  add("b", 2);
  auto r = run(graph_set_read(*provider, {"a", "b"}, true));
  ASSERT_TRUE(r);
  EXPECT_EQ(server.message("a")->record["isRead"], true);
  EXPECT_EQ(server.message("b")->record["isRead"], true);
  // Every logged request is a PATCH whose body holds only isRead.
  for (auto& l : server.log()) {
    EXPECT_EQ(l.request.method, "PATCH");
    EXPECT_EQ(l.request.body, R"({"isRead":true})");
  }
  // An empty id list succeeds without any request, so the log stays at two.
  auto none = run(graph_set_read(*provider, {}, false));
  EXPECT_TRUE(none);
  EXPECT_EQ(server.log().size(), 2u);
}

TEST_F(GraphMessagesTest, FlagReplacesColourCategoriesAndKeepsTheOthers) {
  // "red category" and "Blue category" differ in case, yet both count as colour categories.
  add("f", 1, {{"categories", Value::array({"Mine", "red category", "Blue category", "Other"})}});
  ASSERT_TRUE(run(graph_set_flags(*provider, {"f"}, mail::FlagColor::Green)));
  auto patch = server.log().back().request;
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.target, "/v1.0/me/messages/f");
  // Colour categories are removed, the others keep their order, "Green category" is appended and
  // the flag is set to flagged.
  EXPECT_EQ(patch.body, R"({"categories":["Mine","Other","Green category"],"flag":{"flagStatus":"flagged"}})");
  // The first request reads the current categories so that the PATCH can rebuild them.
  EXPECT_EQ(server.log().front().request.target, "/v1.0/me/messages/f?$select=categories");

  // No colour removes the colour categories and sets notFlagged.
  ASSERT_TRUE(run(graph_set_flags(*provider, {"f"}, std::nullopt)));
  EXPECT_EQ(server.log().back().request.body, R"({"categories":["Mine","Other"],"flag":{"flagStatus":"notFlagged"}})");
}

TEST_F(GraphMessagesTest, FirstFailureInOrderWhileTheOthersStand) {
  add("a", 1);
  add("c", 3);
  // "b" does not exist; "c" fails with a server error.
  server.fault("PATCH", "/me/messages/c", GraphServer::error(500, "x", "c failed"));
  // a succeeds, b is a 404 and c is a 500. The first failure in id order, b's, is reported, and
  // all three PATCHes are still sent.
  auto r = run(graph_set_read(*provider, {"a", "b", "c"}, true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
  EXPECT_EQ(server.message("a")->record["isRead"], true);
  EXPECT_EQ(server.log().size(), 3u);

  auto flag = run(graph_set_flags(*provider, {"a", "b"}, mail::FlagColor::Red));
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error().display(),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
  // a is flagged even though b failed in the same call.
  EXPECT_EQ(server.message("a")->record["flag"]["flagStatus"], "flagged");
}

TEST_F(GraphMessagesTest, MovingAndDeleting) {
  add("a", 1);
  add("b", 2);
  add("c", 3);
  // The move reports failure for "gone" while a and b still move.
  auto moved = run(graph_move_messages(*provider, {"a", "gone", "b"}, "archive-id"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(server.message("a")->folder_id, "archive-id");
  EXPECT_EQ(server.message("b")->folder_id, "archive-id");
  // graph_move_message only builds the request. The id "a/b" is encoded as a%2Fb.
  auto req = graph_move_message(*provider, "archive-id", "a/b");
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, server.base_url() + "/me/messages/a%2Fb/move");
  EXPECT_EQ(req.body, R"({"destinationId":"archive-id"})");

  // Deleting continues past the missing id, so a and c are removed.
  auto deleted = run(graph_delete_messages(*provider, {"a", "b-missing", "c"}));
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().display(),
            "Microsoft Graph (404 Not Found): The specified object was not found in the store.");
  EXPECT_FALSE(server.message("a"));
  EXPECT_FALSE(server.message("c"));
  EXPECT_TRUE(server.message("b"));
  size_t before = server.log().size();
  EXPECT_TRUE(run(graph_delete_messages(*provider, {})));
  // An empty list sends nothing.
  EXPECT_EQ(server.log().size(), before);
}

TEST_F(GraphMessagesTest, EmptyingPagesThroughIdsAndDeletesInGroupsOfTen) {
  server.set_page_size(500);
  // 1234 messages over days 1 to 28 fill three pages of 500.
  for (int i = 0; i < 1234; ++i) add("m" + std::to_string(i), 1 + i % 28);
  auto r = run(graph_empty_folder(*provider, "inbox/1"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(server.message_ids("inbox/1").empty());
  auto lines = targets();
  std::vector<std::string> pages;
  for (auto& l : lines)
    if (l.rfind("GET ", 0) == 0) pages.push_back(l);
  // Three pages, then one more look that finds the folder empty.
  ASSERT_EQ(pages.size(), 4u);
  // The first page has no $skip. Later pages skip 500 and 1000.
  EXPECT_EQ(pages[0], "GET /v1.0/me/mailFolders/inbox%2F1/messages?$select=id&$top=500");
  EXPECT_NE(pages[1].find("$skip=500"), std::string::npos);
  EXPECT_NE(pages[2].find("$skip=1000"), std::string::npos);
  // The final look repeats the first request and finds nothing.
  EXPECT_EQ(pages[3], pages[0]);
  // Four GETs plus one DELETE for each of the 1234 messages.
  EXPECT_EQ(lines.size(), 4u + 1234u);
}

// A delete that fails leaves its message; the other groups are deleted all
// the same, and the answer says how many are left and why.
TEST_F(GraphMessagesTest, EmptyingGoesPastAFailedDeleteAndSaysWhatIsLeft) {
  // 25 ids split into groups of ten. Index 12 falls in the second group, which holds indices 10 to
  // 19.
  for (int i = 0; i < 25; ++i) add("m" + std::to_string(i), 1);
  // Fail one delete of the second group (ids in the server's listing order).
  std::string victim;
  {
    // Reads the listing directly to learn the server's id order.
    auto v =
        run(graph_get_json(*provider, server.base_url() + "/me/mailFolders/inbox%2F1/messages?$select=id&$top=500"));
    ASSERT_TRUE(v);
    victim = (*v)["value"][12]["id"].get<std::string>();
  }
  server.fault("DELETE", "/me/messages/" + victim, GraphServer::error(500, "x", "cannot delete"));
  auto r = run(graph_empty_folder(*provider, "inbox/1"));
  ASSERT_FALSE(r);
  // The error gives the count left and the first cause.
  EXPECT_EQ(r.error().display(),
            "The folder was not emptied: 1 message could not be deleted (Microsoft Graph (500 Internal Server Error): "
            "cannot delete)");
  EXPECT_EQ(server.message_ids("inbox/1"), std::vector<std::string>{victim});

  // A listing entry without an id fails the whole call with the decoder's text, and nothing is
  // deleted.
  server.fault("GET", "/messages", HttpReply::json(200, R"({"value":[{"id":"x"},{"name":"no id"}]})"));
  auto bad = run(graph_empty_folder(*provider, "inbox/1"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "missing field `id`");
  EXPECT_EQ(server.message_ids("inbox/1").size(), 1u);
}

// The folder changes while its id pages are read: a message that arrives
// moves every later one down a place (one id on two pages), and messages
// another client deletes move them up (three never listed). Each id is
// deleted once, one already gone counts as deleted, and the folder ends
// empty.
TEST_F(GraphMessagesTest, EmptyingAFolderThatChangesBetweenPagesLeavesItEmpty) {
  // Each case has a name and a callback that runs once, when the second page is requested.
  struct Case {
    const char* name;
    std::function<void(const HttpRequest& page)> between_pages;
  };
  const Case cases[] = {
      {"a new message arrives", [this](const HttpRequest&) { add("new", 28); }},
      {"another client deletes three listed ones",
       [this](const HttpRequest& page) {
         for (const char* id : {"m12", "m11", "m10"}) {
           // The DELETE copies the page request, so it keeps its headers, and is then turned into
           // a direct delete.
           HttpRequest del = page;
           del.method = "DELETE";
           del.path = del.target = std::string("/v1.0/me/messages/") + id;
           del.query.clear();
           server.carry_out(del);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_page_size(5);
    // Deletes whatever the previous case left in the folder.
    for (const auto& id : server.message_ids("inbox/1")) (void)run(graph_delete_messages(*provider, {id}));
    for (int i = 1; i <= 12; ++i) add("m" + std::to_string(i), i);  // listed newest first: m12 … m1
    const size_t logged = server.log().size();
    bool changed = false;
    // The callback fires on the first GET with $skip=5 only, because std::exchange sets changed.
    // Returning nullopt lets that request go on normally.
    server.intercept([&](const HttpRequest& r) -> std::optional<HttpReply> {
      if (r.method == "GET" && r.query.find("$skip=5") != std::string::npos && !std::exchange(changed, true))
        c.between_pages(r);
      return std::nullopt;
    });
    auto r = run(graph_empty_folder(*provider, "inbox/1"));
    // The interceptor is removed so that the next case's setup is not intercepted.
    server.intercept(nullptr);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(r) << r.error().display();
    EXPECT_EQ(server.message_ids("inbox/1"), std::vector<std::string>{});
    std::map<std::string, int> deletes;
    auto log = server.log();
    for (size_t i = logged; i < log.size(); ++i)
      if (log[i].request.method == "DELETE") ++deletes[log[i].request.path];
    // Every DELETE path appears once, including any sent for ids already gone.
    for (const auto& [path, n] : deletes) EXPECT_EQ(n, 1) << path;
  }
}

TEST_F(GraphMessagesTest, EmptyFolderNeedsOneRequest) {
  // One listing request finds the Archive empty, and no delete follows.
  ASSERT_TRUE(run(graph_empty_folder(*provider, "archive-id")));
  EXPECT_EQ(server.log().size(), 1u);
}

}  // namespace
}  // namespace qv::test
