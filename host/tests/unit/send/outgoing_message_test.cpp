/*
 * Checks the reader that turns a parsed JSON value into an outgoing message, both when it succeeds
 * and for the exact error texts it returns. Addresses and other texts are kept as sent, absent or
 * null optional fields come out empty, and unknown keys are skipped. A message may also come as an
 * array of its fields in order: from, to, cc, bcc, subject, html, text, then the optional rest.
 * Error texts name the failing value, the missing key or the array length.
 */
#include <gtest/gtest.h>

#include "app/commands/outgoing_message_args.hpp"

namespace qv::commands {
namespace {
using message::OutgoingMessage;

// Only valid JSON is passed in, so value() is never reached on a parse failure.
json::Value parse(const std::string& s) { return json::parse(s).value(); }

// Returns "<ok>" on success, so a case that should fail but reads cleanly cannot match its
// expected error text.
std::string read_error(const std::string& text) {
  auto r = read_outgoing_message(parse(text));
  return r ? std::string("<ok>") : r.error();
}

// Subject, html and text must be present even when empty. Every other field except to falls back
// to empty or absent.
TEST(OutgoingMessage, MinimalMessageTakesDefaults) {
  auto r = read_outgoing_message(parse(R"({"to":[{"email":"a@b.c"}],"subject":"","html":"","text":"hi"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->from);
  ASSERT_EQ(r->to.size(), 1u);
  EXPECT_EQ(r->to[0].email, "a@b.c");
  EXPECT_FALSE(r->to[0].name);
  EXPECT_TRUE(r->cc.empty());
  EXPECT_TRUE(r->bcc.empty());
  EXPECT_TRUE(r->references.empty());
  EXPECT_TRUE(r->attachments.empty());
  EXPECT_FALSE(r->in_reply_to);
  EXPECT_FALSE(r->reply_to_message_id);
}

// Spaces and capitals in the sender survive untouched and a null name is accepted. The stray
// "extra" key and the nested "unknown" key are skipped without error, and an empty mimeType stays
// empty.
TEST(OutgoingMessage, FullMessageKeepsTextsAsSent) {
  auto r = read_outgoing_message(parse(R"({
    "from": {"name": " Al ", "email": " Al@X.org "}, "to": [], "cc": [{"name": null, "email": "c@d"}],
    "bcc": [{"email": "e@f", "extra": 1}], "subject": "S", "html": "<p>h</p>", "text": "t",
    "inReplyTo": "<a@b>", "references": ["<1@x>", "<2@x>"], "replyToMessageId": "AAMk",
    "attachments": [{"name": "a.pdf", "mimeType": "", "data": "QUJD"}], "unknown": {"deep": [1,2]}})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->from->name, " Al ");
  EXPECT_EQ(r->from->email, " Al@X.org ");
  EXPECT_TRUE(r->to.empty());
  EXPECT_EQ(r->cc[0].email, "c@d");
  EXPECT_EQ(r->bcc[0].email, "e@f");
  EXPECT_EQ(r->in_reply_to, "<a@b>");
  EXPECT_EQ(r->references, (std::vector<std::string>{"<1@x>", "<2@x>"}));
  EXPECT_EQ(r->reply_to_message_id, "AAMk");
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0].mime_type, "");
  EXPECT_EQ(r->attachments[0].data, "QUJD");
}

TEST(OutgoingMessage, NullOptionalsAreAbsent) {
  auto r = read_outgoing_message(
      parse(R"({"from":null,"inReplyTo":null,"replyToMessageId":null,"to":[],"subject":"","html":"","text":""})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->from);
  EXPECT_FALSE(r->in_reply_to);
  EXPECT_FALSE(r->reply_to_message_id);
}

// Each case pins the whole error text. Key names match exactly, so "Subject" counts as a missing
// subject.
TEST(OutgoingMessage, ReadingFailures) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"subject":"","html":"","text":""})", "missing field `to`"},
      {R"({"to":[],"html":"","text":""})", "missing field `subject`"},
      {R"({"to":[],"subject":"","text":""})", "missing field `html`"},
      {R"({"to":[],"subject":"","html":""})", "missing field `text`"},
      {R"({"to":[],"Subject":"","html":"","text":""})", "missing field `subject`"},
      {R"({"to":[],"cc":null,"subject":"","html":"","text":""})", "invalid type: null, expected a sequence"},
      {R"({"to":[],"subject":5,"html":"","text":""})", "invalid type: integer `5`, expected a string"},
      {R"({"to":[],"subject":"","html":true,"text":""})", "invalid type: boolean `true`, expected a string"},
      {R"({"to":{},"subject":"","html":"","text":""})", "invalid type: map, expected a sequence"},
      {R"({"to":[{"name":"n"}],"subject":"","html":"","text":""})", "missing field `email`"},
      {R"({"to":["a@b"],"subject":"","html":"","text":""})",
       "invalid type: string \"a@b\", expected struct EmailAddress"},
      {R"({"to":[],"subject":"","html":"","text":"","attachments":[{"name":"a","mimeType":""}]})",
       "missing field `data`"},
      {R"({"to":[],"subject":"","html":"","text":"","attachments":[1.5]})",
       "invalid type: floating point `1.5`, expected struct OutgoingAttachment"},
      // Values are looked at in ascending key order, and before missing keys.
      {R"({"text":1,"html":2,"to":[]})", "invalid type: integer `2`, expected a string"},
      {R"({"subject":null,"cc":7})", "invalid type: integer `7`, expected a sequence"},
      {R"("message")", "invalid type: string \"message\", expected struct OutgoingMessage"},
      {"null", "invalid type: null, expected struct OutgoingMessage"},
      // The array form: fields in order.
      {R"([null,[]])", "invalid length 4, expected struct OutgoingMessage with 11 elements"},
      {R"([null,[],[],[],"s","h","t",null,[],null,[],"extra"])", "invalid length 12, expected fewer elements in array"},
      {R"({"to":[["n"]],"subject":"","html":"","text":""})",
       "invalid length 1, expected struct EmailAddress with 2 elements"},
  };
  // In {"text":1,"html":2,"to":[]}, html sorts first, so its 2 is reported although text is also
  // wrong and subject is absent. In {"subject":null,"cc":7}, cc sorts ahead of both subject and
  // the missing to. For arrays, the length reported is the position of the first field without a
  // default: in [null,[]], cc and bcc default and reading fails at subject, position 4.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

// Seven elements are enough, because the trailing optional fields default. An address may itself
// be an array of name then email.
TEST(OutgoingMessage, ArrayFormReadsFieldsInOrder) {
  auto r = read_outgoing_message(parse(R"([{"email":"f@x"},[["N","t@x"]],[],[],"s","h","t"])"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->from->email, "f@x");
  EXPECT_EQ(r->to[0].name, "N");
  EXPECT_EQ(r->to[0].email, "t@x");
  EXPECT_EQ(r->text, "t");
  EXPECT_TRUE(r->attachments.empty());
}

// Unlike an optional field of a message, this list reader refuses null outright.
TEST(OutgoingMessage, AddressListReaderServesAliases) {
  auto r = read_email_address_list(parse(R"([{"email":"a@b"},{"name":"N","email":"c@d"}])"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(read_email_address_list(parse("null")).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace qv::commands
