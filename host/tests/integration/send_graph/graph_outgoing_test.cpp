// Sending and drafts on the Graph route against the local Graph: the order
// of the requests, their bodies and what the mailbox holds afterwards.
#include <algorithm>

#include "message/graph_message.hpp"
#include "providers/graph/messages.hpp"
#include "providers/graph/outgoing.hpp"
#include "providers/graph/request.hpp"
#include "support/graph_fixture.hpp"

namespace qv::test {
namespace {

using message::OutgoingAttachment;
using message::OutgoingMessage;

// An original with an id that needs every kind of path encoding.
constexpr const char* kOriginal = "AAMk/orig+1=";
// The id of kOriginal with '/', '+' and '=' percent-encoded, as it must appear in request lines
// built by hand for comparison with the server's log.
constexpr const char* kOriginalPath = "AAMk%2Forig%2B1%3D";

// Fixture against the local Graph server. It exposes the fixture's server, provider and token
// records, and helpers that run the provider's send and draft calls and read back what the mailbox
// holds.
class GraphOutgoing : public GraphTest {
 protected:
  // Each test starts with Inbox, Drafts and Sent Items under fixed ids, and with the original of a
  // reply already in Inbox.
  void SetUp() override {
    GraphTest::SetUp();
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    server.add_folder({"drafts-id", "Drafts", "", "drafts"});
    server.add_folder({"sent-id", "Sent Items", "", "sentitems"});
    GraphServer::Message m;
    m.id = kOriginal;
    m.folder_id = "inbox-id";
    // The conversationId is what a reply created from this message is later expected to carry,
    // proving the reply was made in the original's thread.
    m.record = {{"subject", "Plans"},
                {"conversationId", "conv-1"},
                {"from", {{"emailAddress", {{"address", "bob@example.test"}, {"name", "Bob"}}}}}};
    server.add_message(m);
  }

  // Builds the same plain message each time, addressed to Bob. Without reply_to_message_id set,
  // the provider treats it as a new message rather than a reply.
  static OutgoingMessage message(std::vector<OutgoingAttachment> attachments = {}) {
    OutgoingMessage m;
    m.to = {{std::string("Bob"), "bob@example.test"}};
    m.subject = "Re: Plans";
    m.html = "<p>Yes.</p>";
    m.text = "Yes.";
    m.attachments = std::move(attachments);
    return m;
  }
  // "b.bin" holds three bytes, the first of them zero.
  static std::vector<std::string> two_files_stored() { return {"a.txt=ABC", std::string("b.bin=\0\1\2", 9)}; }
  // The second file has an empty content type, so the tests can check the default the request gets
  // in its place.
  static std::vector<OutgoingAttachment> two_files() {
    return {{"a.txt", "text/plain", "QUJD"}, {"b.bin", "", "AAEC"}};
  }

  // Runs the provider's send to completion. Success is an empty result; a failure carries the
  // displayable error.
  Result<void> send(const OutgoingMessage& m) { return run(providers::graph_send_message(*provider, m)); }
  // With replace empty, the save makes a new draft; with an id, it updates that draft. Either way
  // the result is the id of the draft that now holds the message.
  Result<std::string> save(const OutgoingMessage& m, std::optional<std::string> replace = std::nullopt) {
    return run(providers::graph_save_draft(*provider, m, replace));
  }
  // Builds the message path with the provider's own id encoding, so expected lines match whatever
  // ids the server assigns.
  std::string path(const std::string& id) const { return "/v1.0/me/messages/" + providers::encode_graph_id(id); }
  // Lists a stored message's attachments as "name=bytes", comparable with two_files_stored().
  std::vector<std::string> attachment_names(const std::string& id) const {
    std::vector<std::string> out;
    auto m = server.message(id).value();
    for (auto& a : m.attachments) out.push_back(a.name + "=" + a.bytes);
    return out;
  }
};

// A reply with attachments takes exactly five requests: createReply, a PATCH with the content, one
// POST per attachment, then send.
TEST_F(GraphOutgoing, ReplyWithTwoAttachmentsIsCreatedPatchedFilledAndSent) {
  OutgoingMessage m = message(two_files());
  m.reply_to_message_id = kOriginal;
  m.in_reply_to = "<unused@example.test>";
  auto r = send(m);
  ASSERT_TRUE(r) << r.error().display();

  auto lines = server.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string("POST /v1.0/me/messages/") + kOriginalPath + "/createReply");
  // The reply's id is chosen by the server, so it is read from Sent Items, where the only message
  // is the sent reply.
  auto sent_ids = server.message_ids("sent-id");
  ASSERT_EQ(sent_ids.size(), 1u);
  const std::string reply = path(sent_ids[0]);
  EXPECT_EQ(lines[1], "PATCH " + reply);
  EXPECT_EQ(lines[2], "POST " + reply + "/attachments");
  EXPECT_EQ(lines[3], "POST " + reply + "/attachments");
  EXPECT_EQ(lines[4], "POST " + reply + "/send");

  auto log = server.log();
  // createReply gets an empty JSON object; all content goes in the later PATCH.
  EXPECT_EQ(log[0].request.body, "{}");
  EXPECT_EQ(log[0].request.header("Content-Type"), "application/json");
  // The PATCH body is exactly the compact message object that graph_message_json builds for m.
  EXPECT_EQ(log[1].request.body, json::to_compact(message::graph_message_json(m)->message));
  EXPECT_EQ(json::parse(log[2].request.body).value()["name"], "a.txt");
  EXPECT_EQ(json::parse(log[3].request.body).value()["name"], "b.bin");
  // The send request has no body at all.
  EXPECT_EQ(log[4].request.body, "");

  // The server's reply draft, now sent, in its thread with the new content.
  auto sent = server.message(sent_ids[0]).value();
  EXPECT_EQ(sent.record["subject"], "Re: Plans");
  EXPECT_EQ(sent.record["conversationId"], "conv-1");
  EXPECT_EQ(attachment_names(sent_ids[0]), two_files_stored());
  // Sending moved the reply draft out of Drafts, leaving no copy behind.
  EXPECT_TRUE(server.message_ids("drafts-id").empty());
}

// Two sends of new messages, without and with attachments, each take a single sendMail request.
TEST_F(GraphOutgoing, NewMessageIsOneSendMailWithAttachmentsOnlyWhenThereAreAny) {
  ASSERT_TRUE(send(message()));
  ASSERT_TRUE(send(message(two_files())));
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"POST /v1.0/me/sendMail", "POST /v1.0/me/sendMail"}));
  auto bodies = server.bodies("POST", "/me/sendMail");
  ASSERT_EQ(bodies.size(), 2u);

  const std::string object = json::to_compact(message::graph_message_json(message())->message);
  // Without attachments the body holds only the message object and saveToSentItems, and no
  // attachments member.
  EXPECT_EQ(json::to_compact(bodies[0]), R"({"message":)" + object + R"(,"saveToSentItems":true})");
  const auto& with = bodies[1]["message"];
  ASSERT_TRUE(with.contains("attachments"));
  EXPECT_EQ(with.begin().key(), "attachments");  // members in ascending order
  EXPECT_EQ(with["attachments"].size(), 2u);
  // This is the second file, whose empty content type was replaced by this default.
  EXPECT_EQ(with["attachments"][1]["contentType"], "application/octet-stream");  // no type given

  auto sent = server.message_ids("sent-id");
  ASSERT_EQ(sent.size(), 2u);
  // The second sent message is the one with attachments; the server stored them decoded.
  EXPECT_EQ(attachment_names(sent[1]), two_files_stored());
}

// A too-large attachment is refused before any request is made, on both the new-message and reply
// routes, and for both new and replacing draft saves.
TEST_F(GraphOutgoing, AttachmentLimitFailsBeforeAnyRequest) {
  // Content one character longer than kGraphAttachmentLimit is just over the limit.
  OutgoingMessage m = message({{"big.bin", "", std::string(message::kGraphAttachmentLimit + 1, 'A')}});
  const std::string limit = "Microsoft accounts can send up to 3 MB of attachments for now.";
  EXPECT_EQ(send(m).error().display(), limit);
  m.reply_to_message_id = kOriginal;
  EXPECT_EQ(send(m).error().display(), limit);
  EXPECT_EQ(save(m).error().display(), limit);
  EXPECT_EQ(save(m, "draft").error().display(), limit);
  EXPECT_TRUE(server.lines().empty());
  // Not even a token was requested, so the check runs before any network step.
  EXPECT_EQ(tokens["token-a"]->calls, 0);
}

// Each case makes createReply fail in a different way. The send must stop right there, without a
// PATCH, an upload or a send.
TEST_F(GraphOutgoing, CreateReplyAnswersThatEndTheSend) {
  struct Case {
    const char* what;
    HttpReply reply;
    std::string error;
  };
  const Case cases[] = {
      {"no id", HttpReply::json(201, R"({"subject":"RE: Plans"})"), "createReply returned no id"},
      {"id not a string", HttpReply::json(201, R"({"id":17})"), "createReply returned no id"},
      {"not JSON", HttpReply::json(201, "<html>"), "HTTP error: error decoding response body for url ("},
      {"refused", GraphServer::error(403, "ErrorAccessDenied", "Access is denied."),
       "Microsoft Graph (403 Forbidden): Access is denied."},
  };
  OutgoingMessage m = message(two_files());
  m.reply_to_message_id = kOriginal;
  for (const auto& c : cases) {
    // Lines accumulate across cases, so each case counts only its own requests.
    const size_t before = server.lines().size();
    // Makes the server answer createReply with this case's reply.
    server.fault("POST", "/createReply", c.reply);
    auto r = send(m);
    ASSERT_FALSE(r) << c.what;
    // rfind(prefix, 0) == 0 is a starts-with test: the "not JSON" error goes on with the URL,
    // which the test does not fix.
    EXPECT_EQ(r.error().display().rfind(c.error, 0), 0u) << c.what << ": " << r.error().display();
    EXPECT_EQ(server.lines().size(), before + 1) << c.what;  // nothing after createReply
  }
}

// The original of a reply moves or goes away while the reply is written:
// Graph gives a moved message a new id, so createReply on the one the reply
// knows answers 404. The reply is still saved and sent, in its thread.
TEST_F(GraphOutgoing, ReplyWhoseOriginalIsGoneIsSavedAndSentInItsThread) {
  // Archive and Deleted Items are the places the original is moved to in these cases.
  server.add_folder({"archive-id", "Archive", "", "archive"});
  server.add_folder({"deleted-id", "Deleted Items", "", "deleteditems"});
  // With new ids on move, a moved original can no longer be found under the id the reply holds.
  server.set_new_id_on_move(true);
  struct Case {
    const char* what;
    const char* to;  // the folder the original moves to; none: deleted for good
    bool send;       // else: the reply's first and second draft saves
  };
  const Case cases[] = {
      {"archived, saved", "archive-id", false},         {"archived, sent", "archive-id", true},
      {"in Deleted Items, saved", "deleted-id", false}, {"in Deleted Items, sent", "deleted-id", true},
      {"deleted for good, saved", nullptr, false},      {"deleted for good, sent", nullptr, true},
  };
  // The extended properties a reply made without createReply is expected to carry. Their values
  // are in_reply_to and the space-joined references set below.
  const json::Value thread = json::Value::array({
      {{"id", "String 0x1042"}, {"value", "<orig-1@example.test>"}},
      {{"id", "String 0x1039"}, {"value", "<root@example.test> <orig-1@example.test>"}},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GraphServer::Message original;
    original.id = kOriginal;
    original.folder_id = "inbox-id";
    original.record = {{"subject", "Plans"}, {"internetMessageId", "<orig-1@example.test>"}};
    // The previous case moved or deleted the original, so it is put back under the same id before
    // this case removes it again.
    if (!server.message(kOriginal)) server.add_message(original);
    const std::vector<std::string> ids{kOriginal};
    auto gone = c.to ? run(providers::graph_move_messages(*provider, ids, c.to))
                     : run(providers::graph_delete_messages(*provider, ids));
    ASSERT_TRUE(gone) << gone.error().display();
    // Confirms that the id the reply holds now points at nothing.
    ASSERT_FALSE(server.message(kOriginal));
    const auto drafts_before = server.message_ids("drafts-id");
    const auto sent_before = server.message_ids("sent-id");

    OutgoingMessage m = message(two_files());
    m.reply_to_message_id = kOriginal;
    m.in_reply_to = "<orig-1@example.test>";
    m.references = {"<root@example.test>", "<orig-1@example.test>"};
    std::string id;
    if (c.send) {
      auto r = send(m);
      auto sent = server.message_ids("sent-id");
      // A failed case is recorded and the loop moves on, so the other cases still run.
      if (!r || sent.size() != sent_before.size() + 1) {
        ADD_FAILURE() << (r ? "not in Sent Items" : r.error().display());
        continue;
      }
      // The reply is the newest message in Sent Items.
      id = sent.back();
    } else {
      auto first = save(m);
      if (!first) {
        ADD_FAILURE() << first.error().display();
        continue;
      }
      m.subject = "Re: Plans (v2)";
      // The second save replaces the first draft and must return the same id.
      auto second = save(m, *first);
      ASSERT_TRUE(second) << second.error().display();
      EXPECT_EQ(*second, *first);
      id = *first;
    }
    auto stored = server.message(id).value();
    EXPECT_EQ(stored.record["singleValueExtendedProperties"], thread);
    // A send keeps the first subject; the saves end with the second one.
    EXPECT_EQ(stored.record["subject"], c.send ? "Re: Plans" : "Re: Plans (v2)");
    EXPECT_EQ(stored.record["toRecipients"][0]["emailAddress"]["address"], "bob@example.test");
    EXPECT_EQ(attachment_names(id), two_files_stored());
    // One draft for a save, none left behind by a send.
    EXPECT_EQ(server.message_ids("drafts-id").size(), drafts_before.size() + (c.send ? 0 : 1));
  }
}

// Every attachment POST is refused, so the send fails at its first upload after createReply and
// the PATCH.
TEST_F(GraphOutgoing, FailedStepAfterCreateReplyLeavesTheDraftAndSendsNothing) {
  server.fault("POST", "/attachments", GraphServer::error(413, "ErrorRequestTooLarge", "Too large."));
  OutgoingMessage m = message(two_files());
  m.reply_to_message_id = kOriginal;
  auto r = send(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Microsoft Graph (413 Payload Too Large): Too large.");
  auto lines = server.lines();
  ASSERT_EQ(lines.size(), 3u);  // createReply, PATCH, the refused attachment
  // The failed send issues no DELETE, so the half-built reply stays in Drafts.
  for (auto& l : lines) EXPECT_EQ(l.find("DELETE"), std::string::npos);
  auto drafts = server.message_ids("drafts-id");
  ASSERT_EQ(drafts.size(), 1u);  // not cleaned up
  EXPECT_EQ(server.message(drafts[0])->record["subject"], "Re: Plans");
  EXPECT_TRUE(server.message_ids("sent-id").empty());
}

// A new draft is one POST to /me/messages, then one POST per attachment to the new draft.
TEST_F(GraphOutgoing, NewDraftIsPostedThenReplacedInPlace) {
  auto first = save(message(two_files()));
  ASSERT_TRUE(first) << first.error().display();
  const std::string id = *first;
  EXPECT_EQ(server.message_ids("drafts-id"), std::vector<std::string>{id});
  EXPECT_EQ(server.lines(), (std::vector<std::string>{"POST /v1.0/me/messages", "POST " + path(id) + "/attachments",
                                                      "POST " + path(id) + "/attachments"}));
  // The message object, with the Message-ID by which a draft whose creation
  // went unanswered is found again.
  auto posted = json::parse(server.log()[0].request.body).value();
  std::vector<std::string> names;
  for (auto it = posted.begin(); it != posted.end(); ++it) names.push_back(it.key());
  // The posted object's members must come in ascending key order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // The save adds a generated Message-ID in angle brackets with an '@'.
  const std::string message_id = posted["internetMessageId"].get<std::string>();
  EXPECT_EQ(message_id.front(), '<');
  EXPECT_EQ(message_id.back(), '>');
  EXPECT_NE(message_id.find('@'), std::string::npos);
  // Without that Message-ID, the object is the plain message's own object; the attachments went in
  // separate requests.
  posted.erase("internetMessageId");
  EXPECT_EQ(json::to_compact(posted), json::to_compact(message::graph_message_json(message())->message));

  OutgoingMessage second = message({{"c.txt", "text/plain", "eHl6"}});
  second.subject = "Re: Plans (v2)";
  // The old attachment ids are needed to predict the DELETE lines of the replacing save.
  std::vector<std::string> old_ids;
  auto stored = server.message(id).value();
  for (auto& a : stored.attachments) old_ids.push_back(a.id);
  // Only the requests made by the replacing save are compared below.
  const size_t before = server.lines().size();
  auto again = save(second, id);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, id);
  auto lines = server.lines();
  lines.erase(lines.begin(), lines.begin() + before);
  // The new attachments are uploaded before the old ones, listed by the GET, are deleted. That is
  // the order a cut-off save relies on to lose nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "PATCH " + path(id),
                       "GET " + path(id) + "/attachments?$select=id",
                       "POST " + path(id) + "/attachments",
                       "DELETE " + path(id) + "/attachments/" + providers::encode_graph_id(old_ids[0]),
                       "DELETE " + path(id) + "/attachments/" + providers::encode_graph_id(old_ids[1]),
                   }));
  EXPECT_EQ(server.message(id)->record["subject"], "Re: Plans (v2)");
  EXPECT_EQ(attachment_names(id), std::vector<std::string>{"c.txt=xyz"});
  EXPECT_EQ(server.message_ids("drafts-id").size(), 1u);
}

// A reply draft uses createReply plus a PATCH only when it is first saved; later saves go to the
// draft it made.
TEST_F(GraphOutgoing, ReplyDraftUsesCreateReplyOnlyOnItsFirstSave) {
  OutgoingMessage m = message();
  m.reply_to_message_id = kOriginal;
  auto first = save(m);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(server.lines(),
            (std::vector<std::string>{std::string("POST /v1.0/me/messages/") + kOriginalPath + "/createReply",
                                      "PATCH " + path(*first)}));
  auto second = save(m, *first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  auto lines = server.lines();
  // Across both saves, createReply appears once.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("createReply") != std::string::npos; }), 1);
  // Without attachments now or before: still listed, nothing deleted or posted.
  EXPECT_EQ(lines.back(), "GET " + path(*first) + "/attachments?$select=id");
  auto draft = server.message(*first).value();
  EXPECT_EQ(draft.folder_id, "drafts-id");
  // The reply draft sits in Drafts and carries the original's conversation.
  EXPECT_EQ(draft.record["conversationId"], "conv-1");
}

// A save whose answer went missing is settled later by looking for its
// Message-ID: the draft a first save made is found by the one the save was
// given, a reply's too, though Graph gives createReply's draft its own.
TEST_F(GraphOutgoing, FirstSaveIsFoundByItsMessageId) {
  // Each case fixes the Message-ID of a first save and then looks the draft up by it.
  struct Case {
    const char* what;
    bool reply;
    const char* message_id;
  };
  const Case cases[] = {
      {"new draft", false, "<new-1@example.test>"},
      {"reply draft", true, "<reply-1@example.test>"},
      {"reply draft, quote in the id", true, "<o'reply@example.test>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutgoingMessage m = message();
    if (c.reply) m.reply_to_message_id = kOriginal;
    // The environment fixes the Message-ID the save puts on the draft, instead of a generated one.
    message::BuildEnvironment env;
    env.message_id = c.message_id;
    auto id = run(providers::graph_save_draft(*provider, m, std::nullopt, env));
    ASSERT_TRUE(id) << id.error().display();
    auto found = run(providers::graph_find_draft(*provider, c.message_id));
    ASSERT_TRUE(found) << found.error().display();
    // value_or("none") makes a lookup that found nothing compare unequal instead of failing.
    EXPECT_EQ(found->value_or("none"), *id);
  }
  // A Message-ID with no draft is a successful answer holding no id, not an error.
  auto none = run(providers::graph_find_draft(*provider, "<never@example.test>"));
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_FALSE(*none);
}

// Another client moves or deletes the draft a window holds: the next save
// makes a new draft with what was typed, instead of failing on the held id
// every time; the moved draft is left where it went.
TEST_F(GraphOutgoing, ADraftGoneElsewhereIsSavedAnew) {
  server.add_folder({"archive-id", "Archive", "", "archive"});
  // With new ids on move, the held id of a moved draft no longer resolves.
  server.set_new_id_on_move(true);
  struct Case {
    const char* what;
    const char* to;  // where the held draft went; none: deleted for good
    bool reply;
  };
  const Case cases[] = {
      {"moved to Archive", "archive-id", false},
      {"deleted for good", nullptr, false},
      {"a reply's draft moved to Archive", "archive-id", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OutgoingMessage m = message(two_files());
    if (c.reply) m.reply_to_message_id = kOriginal;
    // The first save gives the id a window would hold.
    auto held = save(m);
    ASSERT_TRUE(held) << held.error().display();
    const std::vector<std::string> ids{*held};
    auto gone = c.to ? run(providers::graph_move_messages(*provider, ids, c.to))
                     : run(providers::graph_delete_messages(*provider, ids));
    ASSERT_TRUE(gone) << gone.error().display();
    const auto drafts_before = server.message_ids("drafts-id");

    m.subject = "Re: Plans (typed after the move)";
    auto again = save(m, *held);
    ASSERT_TRUE(again) << again.error().display();
    // The save that finds the held id gone returns a different id, that of a freshly made draft.
    EXPECT_NE(*again, *held);
    auto stored = server.message(*again).value();
    EXPECT_EQ(stored.folder_id, "drafts-id");
    EXPECT_EQ(stored.record["subject"], "Re: Plans (typed after the move)");
    EXPECT_EQ(attachment_names(*again), two_files_stored());
    // A reply's new draft still belongs to the original's conversation.
    if (c.reply) EXPECT_EQ(stored.record["conversationId"], "conv-1");
    // Exactly one draft was added, and the moved one is not counted, as it sits in Archive.
    EXPECT_EQ(server.message_ids("drafts-id").size(), drafts_before.size() + 1);
    // A later save updates the new draft in place.
    auto third = save(m, *again);
    ASSERT_TRUE(third) << third.error().display();
    EXPECT_EQ(*third, *again);
  }
}

// A save that replaces a draft and is cut off on its way (the app's end
// while an upload is held, a request that fails) leaves the draft with
// every attachment it had: the current ones go on before the old ones go.
// Nothing is rolled back: the text the PATCH wrote stays.
TEST_F(GraphOutgoing, AReplacingSaveCutOffKeepsEveryAttachmentTheDraftHad) {
  // before and after are the draft's attachments at the first and the replacing save; left lists
  // what the draft must hold afterwards.
  struct Row {
    const char* what;
    std::vector<OutgoingAttachment> before, after;
    int fails;  // which of the replacing save's attachment POSTs fails; -1: none
    std::vector<std::string> left;
  };
  const OutgoingAttachment keep{"keep.txt", "text/plain", "S0VFUA=="}, added{"new.txt", "text/plain", "TkVX"};
  // When the one new upload fails, the re-uploaded keep.txt is already on and the old keep.txt was
  // never deleted, so it appears twice.
  const Row rows[] = {
      {"the one new upload fails", {keep}, {keep, added}, 1, {"keep.txt=KEEP", "keep.txt=KEEP"}},
      {"the first upload fails", {keep}, {keep, added}, 0, {"keep.txt=KEEP"}},
      {"a file removed, the other's upload fails", {keep}, {added}, 0, {"keep.txt=KEEP"}},
      {"nothing fails: the current files alone", {keep}, {keep, added}, -1, {"keep.txt=KEEP", "new.txt=NEW"}},
      {"nothing fails, no file left", {keep}, {}, -1, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto id = save(message(r.before));
    ASSERT_TRUE(id) << id.error().display();
    // The uploads before it go through; the failing one is refused.
    int seen = 0;
    if (r.fails >= 0) {
      const int fails = r.fails;
      // The lambda holds seen by reference. It is removed again before the end of the iteration,
      // where seen goes out of scope.
      server.intercept([&seen, fails](const HttpRequest& req) -> std::optional<HttpReply> {
        if (req.method != "POST" || req.path.find("/attachments") == std::string::npos) return std::nullopt;
        // Lets POSTs through until the one at index fails, counting from 0; with fails 1, the
        // first passes and the second is refused.
        if (seen++ != fails) return std::nullopt;
        return GraphServer::error(400, "ErrorInvalidRequest", "upload refused");
      });
    }
    OutgoingMessage m = message(r.after);
    m.subject = "Re: Plans (typed since)";
    auto again = save(m, *id);
    server.intercept(nullptr);
    // The save reports success only in the rows where nothing was refused.
    EXPECT_EQ(again.has_value(), r.fails < 0);
    // The PATCH ran before the uploads, so the new subject stays even when a later step failed.
    EXPECT_EQ(server.message(*id)->record["subject"], "Re: Plans (typed since)");
    EXPECT_EQ(attachment_names(*id), r.left);
  }
}

// Replacing a draft with a message that has no attachments still deletes the old ones.
TEST_F(GraphOutgoing, ReplacedDraftLosesOldAttachmentsEvenWithNoNewOnes) {
  auto id = save(message(two_files())).value();
  ASSERT_TRUE(save(message(), id));
  EXPECT_TRUE(server.message(id)->attachments.empty());
  auto lines = server.lines();
  // The last request of that save is a DELETE of one of the old attachments.
  EXPECT_EQ(lines.back().rfind("DELETE " + path(id) + "/attachments/", 0), 0u);
}

// Each listing lacks a usable string id in an array: no value, a non-array value, entries without
// string ids, or a top-level array.
TEST_F(GraphOutgoing, AttachmentListingsWithoutUsableIdsDeleteNothing) {
  const char* listings[] = {R"({})", R"({"value":{"id":"x"}})", R"({"value":[{"id":5},{"name":"a"},"x",null]})",
                            R"([])"};
  auto id = save(message()).value();
  for (const char* listing : listings) {
    // Only the GET listing is faked; the draft's real attachments are left in place.
    server.fault("GET", "/attachments", HttpReply::json(200, listing));
    const size_t before = server.lines().size();
    auto r = save(message({{"n.txt", "text/plain", "bg=="}}), id);
    ASSERT_TRUE(r) << listing << ": " << r.error().display();
    auto lines = server.lines();
    // Each save takes PATCH, GET and the one POST, with no DELETE after the listing.
    ASSERT_EQ(lines.size(), before + 3) << listing;  // PATCH, GET, POST
    EXPECT_EQ(lines.back(), "POST " + path(id) + "/attachments");
  }
  // With nothing ever deleted, the four saves leave four attachments on a draft that started with
  // none.
  EXPECT_EQ(server.message(id)->attachments.size(), 4u);
}

// Both ways of creating a draft fail with their own message when the answer has no id.
TEST_F(GraphOutgoing, DraftAnswersWithoutAnIdFail) {
  server.fault("POST", "/me/messages", HttpReply::json(201, R"({"subject":"x"})"));
  EXPECT_EQ(save(message(two_files())).error().display(), "Drafts returned no id");
  OutgoingMessage reply = message(two_files());
  reply.reply_to_message_id = kOriginal;
  // An id of null counts as no id, just like a missing one.
  server.fault("POST", "/createReply", HttpReply::json(201, R"({"id":null})"));
  EXPECT_EQ(save(reply).error().display(), "createReply returned no id");
  // No attachment was posted to a draft that has no id.
  EXPECT_EQ(server.lines().size(), 2u);
}

// A draft with no recipients and no HTML is saved rather than refused.
TEST_F(GraphOutgoing, DraftWithoutRecipientsGoesToGraphAsIs) {
  OutgoingMessage m = message();
  m.to.clear();
  m.html.clear();
  auto id = save(m);
  ASSERT_TRUE(id) << id.error().display();
  auto draft = server.message(*id).value();
  EXPECT_EQ(draft.record["toRecipients"], json::Value::array());
  // With html empty, the body is sent as text.
  EXPECT_EQ(draft.record["body"]["contentType"], "Text");
}

}  // namespace
}  // namespace qv::test
