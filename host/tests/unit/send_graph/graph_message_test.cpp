// The Graph message object and its file attachments, written compactly so
// that every comparison also checks the ascending order of the members.
#include <gtest/gtest.h>

#include "message/graph_message.hpp"

namespace qv::message {
namespace {

// EmailAddress takes the name before the email, hence the swapped argument order here.
EmailAddress addr(std::string email, std::optional<std::string> name = std::nullopt) {
  return EmailAddress{std::move(name), std::move(email)};
}

// This base message is what every case changes: one named recipient, a subject and text only.
OutgoingMessage plain_message() {
  OutgoingMessage m;
  m.to = {addr("bob@example.test", "Bob")};
  m.subject = "Lunch";
  m.text = "At noon?";
  return m;
}

// Each case starts from a fresh base message, so no change carries over into the next case.
TEST(GraphMessage, MessageObjects) {
  struct Case {
    const char* what;
    std::function<void(OutgoingMessage&)> change;
    const char* json;
  };
  const Case cases[] = {
      {"plain text; no cc or bcc still gives empty arrays; own address gives no from/replyTo", [](OutgoingMessage&) {},
       R"({"bccRecipients":[],"body":{"content":"At noon?","contentType":"Text"},"ccRecipients":[],)"
       R"("subject":"Lunch","toRecipients":[{"emailAddress":{"address":"bob@example.test","name":"Bob"}}]})"},
      {"html present: the text is not sent; a nameless recipient has the name \"\"",
       [](OutgoingMessage& m) {
         // With html set, the body goes out as HTML and the text is dropped.
         m.html = "<p>At <b>noon</b>?</p>";
         m.cc = {addr("carol@example.test")};
         // An empty name and a missing name both come out as "".
         m.bcc = {addr("dave@example.test", ""), addr("erin@example.test", "Erin")};
       },
       R"({"bccRecipients":[{"emailAddress":{"address":"dave@example.test","name":""}},)"
       R"({"emailAddress":{"address":"erin@example.test","name":"Erin"}}],)"
       R"("body":{"content":"<p>At <b>noon</b>?</p>","contentType":"HTML"},)"
       R"("ccRecipients":[{"emailAddress":{"address":"carol@example.test","name":""}}],)"
       R"("subject":"Lunch","toRecipients":[{"emailAddress":{"address":"bob@example.test","name":"Bob"}}]})"},
      {"an alias sender gives from and a one-element replyTo; threading values are left out",
       [](OutgoingMessage& m) {
         // An alias sender gives from plus a replyTo holding the same address. in_reply_to,
         // references and reply_to_message_id never reach the object.
         m.from = addr("team@example.test", "Team");
         m.in_reply_to = "<a@b>";
         m.references = {"<a@b>"};
         m.reply_to_message_id = "AAMk=";
         m.to.clear();
       },
       R"({"bccRecipients":[],"body":{"content":"At noon?","contentType":"Text"},"ccRecipients":[],)"
       R"("from":{"emailAddress":{"address":"team@example.test","name":"Team"}},)"
       R"("replyTo":[{"emailAddress":{"address":"team@example.test","name":"Team"}}],)"
       R"("subject":"Lunch","toRecipients":[]})"},
      {"addresses are not validated or changed",
       [](OutgoingMessage& m) { m.to = {addr(" Not An Address ", " spaced ")}; },
       R"({"bccRecipients":[],"body":{"content":"At noon?","contentType":"Text"},"ccRecipients":[],)"
       R"("subject":"Lunch","toRecipients":[{"emailAddress":{"address":" Not An Address ","name":" spaced "}}]})"},
      {"control characters in the subject and the names become spaces, as in the MIME route",
       [](OutgoingMessage& m) {
         // The explicit length of 25 keeps the embedded NUL and the final "!", which a plain
         // C-string constructor would cut off. CR and LF become two spaces and the NUL one.
         m.subject = std::string("Lunch\r\nBcc: x@evil.test\0!", 25);
         // The trailing DEL becomes a trailing space, and that space is kept.
         m.to = {addr("bob@example.test", "Bob\nSmith\x7f")};
         m.from = addr("team@example.test", "Te\tam");
       },
       R"({"bccRecipients":[],"body":{"content":"At noon?","contentType":"Text"},"ccRecipients":[],)"
       R"("from":{"emailAddress":{"address":"team@example.test","name":"Te am"}},)"
       R"("replyTo":[{"emailAddress":{"address":"team@example.test","name":"Te am"}}],)"
       R"("subject":"Lunch  Bcc: x@evil.test !","toRecipients":[{"emailAddress":{"address":"bob@example.test","name":"Bob Smith "}}]})"},
  };
  for (const auto& c : cases) {
    OutgoingMessage m = plain_message();
    c.change(m);
    auto r = graph_message_json(m);
    ASSERT_TRUE(r) << c.what;
    // Compact output lists members in their stored order, so equality also checks that they are
    // ascending.
    EXPECT_EQ(json::to_compact(r->message), c.json) << c.what;
    EXPECT_TRUE(r->attachments.empty());
  }
}

TEST(GraphMessage, AttachmentsPassTheirBase64OnUnchecked) {
  OutgoingMessage m = plain_message();
  // The declared type goes on as its type and subtype only.
  m.attachments = {{"report.pdf", "application/pdf; name=\"z.exe\"", "JVBERi0="},
                   {"odd", "", "not base64!"},
                   {"parts", "multipart/mixed; boundary=x", "eA=="}};
  // Parameters after the semicolon are cut from the declared type. An empty type and a multipart
  // type both become application/octet-stream, and data that is not base64 passes through as is.
  auto r = graph_message_json(m);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->attachments.size(), 3u);
  EXPECT_EQ(json::to_compact(r->attachments[0]),
            R"({"@odata.type":"#microsoft.graph.fileAttachment","contentBytes":"JVBERi0=",)"
            R"("contentType":"application/pdf","name":"report.pdf"})");
  EXPECT_EQ(json::to_compact(r->attachments[1]),
            R"({"@odata.type":"#microsoft.graph.fileAttachment","contentBytes":"not base64!",)"
            R"("contentType":"application/octet-stream","name":"odd"})");
  EXPECT_EQ(r->attachments[2]["contentType"], "application/octet-stream");
  // Attachments come back apart from the message object, not inside it.
  EXPECT_FALSE(r->message.contains("attachments"));
}

// A pasted image, held by the editor as a "data:" URL, goes as an inline
// file attachment that the body names by "cid:".
TEST(GraphMessage, PastedImagesGoAsInlineAttachments) {
  OutgoingMessage m = plain_message();
  m.html = "<div>Chart:<img src=\"data:image/png;base64,iVBORw0KGgo=\"></div>";
  auto r = graph_message_json(m);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->attachments.size(), 1u);
  const auto& a = r->attachments[0];
  // The content id is generated, so the test reads it back and checks that the body's data URL was
  // replaced by cid: with that same id.
  const std::string cid = a["contentId"].get<std::string>();
  EXPECT_EQ(r->message["body"]["content"], "<div>Chart:<img src=\"cid:" + cid + "\"></div>");
  // The inline part takes its type from the data URL and gets a numbered name: image1.png for the
  // first image.
  EXPECT_EQ(json::to_compact(a), R"({"@odata.type":"#microsoft.graph.fileAttachment","contentBytes":"iVBORw0KGgo=",)"
                                 R"("contentId":")" +
                                     cid +
                                     R"(","contentType":"image/png","isInline":true,)"
                                     R"("name":"image1.png"})");
}

// The limit applies to the summed lengths of all base64 texts. With limit L, L+0 and L/2+L/2 pass;
// L/2+(L/2+1) is one over and fails, as does L+1 alone.
TEST(GraphMessage, AttachmentLimitCountsTheBase64TextOfAll) {
  struct Case {
    size_t first, second;
    bool passes;
  };
  const Case cases[] = {
      {kGraphAttachmentLimit, 0, true},
      {kGraphAttachmentLimit / 2, kGraphAttachmentLimit / 2, true},
      {kGraphAttachmentLimit / 2, kGraphAttachmentLimit / 2 + 1, false},
      {kGraphAttachmentLimit + 1, 0, false},
  };
  for (const auto& c : cases) {
    OutgoingMessage m = plain_message();
    m.attachments = {{"a.bin", "", std::string(c.first, 'A')}, {"b.bin", "", std::string(c.second, 'A')}};
    auto r = graph_message_json(m);
    EXPECT_EQ(bool(r), c.passes) << c.first << " + " << c.second;
    if (!r) {
      EXPECT_EQ(r.error().display(), "Microsoft accounts can send up to 3 MB of attachments for now.");
    }
  }
  // 4'194'304 is 4 × 1024 × 1024.
  EXPECT_EQ(kGraphAttachmentLimit, 4'194'304u);
}

TEST(GraphMessage, RecipientArrays) {
  // An empty list still gives an array, not null, and a nameless address gets the name "".
  EXPECT_EQ(json::to_compact(graph_recipients_json({})), "[]");
  EXPECT_EQ(
      json::to_compact(graph_recipients_json({addr("x@y.test"), addr("z@y.test", "Zed")})),
      R"([{"emailAddress":{"address":"x@y.test","name":""}},{"emailAddress":{"address":"z@y.test","name":"Zed"}}])");
}

}  // namespace
}  // namespace qv::message
