/*
 * Checks the JSON form of the mail types: folders, message pages with their summaries and optional
 * sync state, message details and attachments. Each hand-written serialize_* writer is compared
 * byte for byte with the JSON library's compact text of the same value. The document readers are
 * checked to round-trip what the writers produce, to skip unknown members, and to reject malformed
 * or out-of-range input. Member order in the written text is fixed, and optional values are
 * written as null rather than left out, except the page's sync member.
 */
#include <gtest/gtest.h>

#include "mail/types.hpp"

namespace qv::mail {
namespace {

// Sets only the id, folder, subject and an empty preview. Every other field keeps its default, so
// the written form shows those defaults as null, false or empty arrays.
MessageSummary bare_summary() {
  MessageSummary s;
  s.id = "7";
  s.folder_id = "INBOX";
  s.subject = "Hi";
  s.preview = "";
  return s;
}

// Runs the page writer into a fresh string and returns it.
std::string page_text(const MessagePage& p) {
  std::string out;
  serialize_message_page(p, out);
  return out;
}

// The aggregate order is id, name, role, unread, total, depth, selectable, as the written text
// shows. A missing role is written as null, and the folder read back must compare equal.
TEST(MailTypes, FolderWithoutRoleWritesNullAndReadsBack) {
  Folder f{"INBOX/Sub", "Sub", std::nullopt, 1, 2, 1, true};
  std::string out;
  serialize_folder(f, out);
  EXPECT_EQ(out, R"({"id":"INBOX/Sub","name":"Sub","role":null,"unread":1,"total":2,"depth":1,"selectable":true})");
  std::string list;
  serialize_folder_list({f, Folder{"Sent", "Sent", FolderRole::Sent, 0, 0, 0, false}}, list);
  auto back = read_folder_list_document(list);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0], f);
  EXPECT_EQ((*back)[1].role, FolderRole::Sent);
}

// Counts the server did not give go out as null, both writers alike, and
// read back as not known; a stored listing of numbers still reads.
TEST(MailTypes, FolderWithUnknownCountsWritesNull) {
  // With counts_known false, unread and total are written as null even though both numbers are 0.
  Folder f{"Lists", "Lists", std::nullopt, 0, 0, 0, true};
  f.counts_known = false;
  std::string out;
  serialize_folder(f, out);
  EXPECT_EQ(out, R"({"id":"Lists","name":"Lists","role":null,"unread":null,"total":null,"depth":0,"selectable":true})");
  EXPECT_EQ(out, json::to_compact(json::to_value(f)));
  auto back = read_folder_list_document("[" + out + "]");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], f);
  // A stored listing with numeric counts reads back with counts_known set.
  auto numbers = read_folder_list_document(
      R"([{"id":"Lists","name":"Lists","role":null,"unread":3,"total":9,"depth":0,"selectable":true}])");
  ASSERT_TRUE(numbers);
  EXPECT_TRUE((*numbers)[0].counts_known);
  EXPECT_EQ((*numbers)[0].total, 9u);
}

// Every summary member is written in this order even when empty. A page with no sync state has no
// sync member.
TEST(MailTypes, SummaryKeyOrderAndNulls) {
  MessagePage p;
  p.messages.push_back(bare_summary());
  p.total = 1;
  EXPECT_EQ(page_text(p),
            R"({"messages":[{"id":"7","folderId":"INBOX","from":null,"to":[],"subject":"Hi","preview":"",)"
            R"("date":null,"unread":false,"flagged":false,"flagColor":null,"hasAttachments":false,)"
            R"("attachmentNames":[],"attachmentPlaces":[],"mailKind":null,"mailKindReason":null,"threadKey":null,)"
            R"("logoDomain":null}],)"
            R"("total":1,"hasMore":false})");
}

// An absent uidNext inside a present sync state is written as null. The whole page, read back from
// its text, must equal the original.
TEST(MailTypes, FullSummaryRoundTrips) {
  MessageSummary s = bare_summary();
  s.from = EmailAddress{"Zoë \"Z\"", "z@example.org"};
  s.to = {EmailAddress{std::nullopt, "a@b.c"}};
  s.date = "2024-07-01T12:00:00+02:00";
  s.unread = true;
  s.flagged = true;
  s.flag_color = FlagColor::Purple;
  s.has_attachments = true;
  s.attachment_names = {"a.pdf", "naïve.txt"};
  s.attachment_places = {"2", "1.3"};
  s.mail_kind = MailKind::Notification;
  s.mail_kind_reason = "Sent automatically (Auto-Submitted)";
  s.thread_key = "t@x";
  s.logo_domain = "example.org";
  MessagePage p{{s}, 10, true, SyncState{5, std::nullopt}};
  std::string text = page_text(p);
  EXPECT_NE(text.find(R"("sync":{"uidValidity":5,"uidNext":null})"), std::string::npos);
  EXPECT_NE(text.find("Zoë \\\"Z\\\""), std::string::npos);  // non-ASCII unescaped
  auto back = read_message_page_document(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(MailTypes, StringEscapes) {
  std::string out;
  append_json_string(out, std::string("a\"\\/\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 14));
  EXPECT_EQ(out, "\"a\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
  // The value writer escapes the same way.
  MessageSummary s = bare_summary();
  s.subject = std::string("a\"\\/\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 14);
  MessagePage p{{s}, 1, false, std::nullopt};
  EXPECT_NE(page_text(p).find(out), std::string::npos);
}

// The page writer writes straight from the structures: its text must be
// the JSON library's text of the same page, byte for byte, strings that are
// not UTF-8 included (the library replaces their bad bytes).
TEST(MailTypes, TextWriterMatchesLibraryTextForEveryRecord) {
  // These strings hit the writer's edge cases: empty, an embedded NUL, valid multi-byte UTF-8, and
  // bytes that are not valid UTF-8 (a stray byte, a cut sequence, an encoded surrogate, an
  // overlong form), plus characters that need escaping.
  const std::string strings[] = {"",
                                 "plain",
                                 std::string("nul\0inside", 10),
                                 "\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                                 "bad \xff byte",
                                 "cut \xe2\x82",
                                 "surrogate \xed\xa0\x80",
                                 "overlong \xc0\xaf",
                                 "quote \" backslash \\ tab \t"};
  // The same string goes into every text field of a summary, so any field that escapes differently
  // from the library makes the comparison fail.
  for (const auto& text : strings) {
    MessageSummary s = bare_summary();
    s.subject = text;
    s.preview = text;
    s.from = EmailAddress{text, text};
    s.to = {EmailAddress{std::nullopt, text}, EmailAddress{text, "b@c"}};
    s.date = text;
    s.flag_color = FlagColor::Gray;
    s.attachment_names = {text, "x"};
    s.mail_kind = MailKind::Newsletter;
    s.mail_kind_reason = text;
    s.thread_key = text;
    s.logo_domain = text;
    // 4294967295 is the largest 32-bit unsigned value. Each page is written once without and once
    // with a sync state.
    for (auto sync : {std::optional<SyncState>{}, std::optional<SyncState>{SyncState{4294967295u, 1}}}) {
      MessagePage p{{s, bare_summary()}, 4294967295u, true, sync};
      EXPECT_EQ(page_text(p), json::to_compact(json::to_value(p))) << text;
    }
    // With true, nothing is written before the key, so the expected text is just the opening
    // brace, the key and the library's array.
    std::string entry = "{", want = "{";
    serialize_summaries_entry(entry, true, "k", {s});
    want += "\"k\":" + json::to_compact(json::to_value(std::vector<MessageSummary>{s}));
    EXPECT_EQ(entry, want) << text;

    // Every other record the text writer spells: folders, an address, a
    // detail with its attachments.
    const Folder folder{text, text, FolderRole::Archive, 4294967295u, 0, 3, false};
    const Folder bare_folder{"1", "x", std::nullopt, 0, 0, 0, true};
    std::string out;
    serialize_folder(folder, out);
    EXPECT_EQ(out, json::to_compact(json::to_value(folder))) << text;
    out.clear();
    serialize_folder_list({folder, bare_folder}, out);
    EXPECT_EQ(out, json::to_compact(json::to_value(std::vector<Folder>{folder, bare_folder}))) << text;
    for (const auto& address : {EmailAddress{text, text}, EmailAddress{std::nullopt, text}}) {
      out.clear();
      serialize_email_address(address, out);
      EXPECT_EQ(out, json::to_compact(json::to_value(address))) << text;
    }
    MessageDetail d;
    d.summary = s;
    d.cc = {EmailAddress{text, text}};
    d.reply_to = {EmailAddress{std::nullopt, text}};
    d.html = text;
    // 18446744073709551615 is the largest 64-bit unsigned size. The second attachment is
    // default-constructed, so its empty fields are compared too.
    d.attachments = {MessageAttachment{text, text, text, 18446744073709551615ull, text}, MessageAttachment{}};
    d.message_id_header = text;
    d.references = {text, text};
    MessageDetail bare;
    bare.summary = bare_summary();
    for (const auto& detail : {d, bare}) {
      out.clear();
      serialize_message_detail(detail, out);
      EXPECT_EQ(out, json::to_compact(json::to_value(detail))) << text;
    }
    // serialize_attachments_entry appends a comma and an "attachments" member to an object already
    // open and leaves it unclosed. The expected text builds the same object through the library
    // and is compared after adding the closing brace.
    std::string attachments = "{\"x\":1";
    serialize_attachments_entry(attachments, d.attachments);
    json::Value with_attachments = json::Value::object();
    with_attachments["x"] = 1;
    with_attachments["attachments"] = json::to_value(d)["attachments"];
    EXPECT_EQ(attachments + "}", json::to_compact(with_attachments)) << text;
  }
}

// Without sync the page has exactly three members, and a default SyncState writes both of its
// members as null. A null sync reads as absent and writes back without the member, while an empty
// sync object reads as a default SyncState.
TEST(MailTypes, PageWithoutSyncHasThreeMembers) {
  MessagePage p;
  EXPECT_EQ(page_text(p), R"({"messages":[],"total":0,"hasMore":false})");
  p.sync = SyncState{};
  EXPECT_EQ(page_text(p), R"({"messages":[],"total":0,"hasMore":false,"sync":{"uidValidity":null,"uidNext":null}})");
  auto nullsync = read_message_page_document(R"({"messages":[],"total":0,"hasMore":false,"sync":null})");
  ASSERT_TRUE(nullsync);
  EXPECT_FALSE(nullsync->sync);
  EXPECT_EQ(page_text(*nullsync), R"({"messages":[],"total":0,"hasMore":false})");
  auto empty_sync = read_message_page_document(R"({"messages":[],"total":0,"hasMore":false,"sync":{}})");
  ASSERT_TRUE(empty_sync);
  EXPECT_EQ(empty_sync->sync, SyncState{});
}

// The members a summary must have to be read; the other summary members are optional.
constexpr const char* kMinimalSummary =
    R"({"id":"1","folderId":"f","to":[],"subject":"s","preview":"p","unread":true,"flagged":false,"hasAttachments":false})";

TEST(MailTypes, MissingOptionalMembersReadAsNone) {
  std::string doc = std::string(R"({"messages":[)") + kMinimalSummary + R"(],"total":1,"hasMore":false})";
  auto p = read_message_page_document(doc);
  ASSERT_TRUE(p) << p.error();
  const auto& s = p->messages.at(0);
  EXPECT_TRUE(s.attachment_names.empty());
  EXPECT_FALSE(s.from || s.date || s.flag_color || s.mail_kind || s.mail_kind_reason || s.thread_key || s.logo_domain);
}

// Unknown members are skipped at any depth, including nested arrays and objects and an unknown
// member of an address. They are not written back out.
TEST(MailTypes, UnknownMembersAreSkippedAndDropped) {
  auto p = read_message_page_document(
      R"( {"extra":[1,{"x":null}],"messages":[{"id":"1","folderId":"f","to":[{"email":"a@b","nick":"x"}],)"
      R"("subject":"s","preview":"p","unread":true,"flagged":false,"hasAttachments":false,"future":1}],)"
      R"("total":1,"hasMore":false} )");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->messages[0].to.at(0), (EmailAddress{std::nullopt, "a@b"}));
  EXPECT_EQ(page_text(*p).find("future"), std::string::npos);
}

// A folder role reads from a one-key object with a null value. A flag colour reads from a
// lower-case string or from such an object, but not from an object with a non-null value or with
// two keys. A capitalised mail kind name is refused, and email_address_field skips "Name" but maps
// "email".
TEST(MailTypes, EnumerationForms) {
  auto role = deserialize_folder_role(json::Value::parse(R"({"trash":null})"));
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, FolderRole::Trash);
  auto color = deserialize_flag_color(json::Value::parse(R"("gray")"));
  ASSERT_TRUE(color);
  EXPECT_EQ(*color, FlagColor::Gray);
  EXPECT_FALSE(deserialize_flag_color(json::Value::parse(R"({"gray":1})")));
  EXPECT_FALSE(deserialize_flag_color(json::Value::parse(R"({"gray":null,"red":null})")));
  EXPECT_FALSE(deserialize_mail_kind(json::Value::parse(R"("Newsletter")")));
  auto flag_arg = json::read<FlagColor>(json::Value::parse(R"({"blue":null})"));
  ASSERT_TRUE(flag_arg);
  EXPECT_EQ(*flag_arg, FlagColor::Blue);
  EXPECT_EQ(email_address_field("Name"), AddressField::Skip);
  EXPECT_EQ(email_address_field("email"), AddressField::Email);
}

// Counts must be non-negative integers that fit in 32 bits, written without fraction or exponent,
// so 2.0 and 1e3 are refused. Role names are case-sensitive. Repeated or missing keys, null text,
// trailing text, a cut-off document and empty input all fail, while whitespace around a valid
// document is allowed.
TEST(MailTypes, ReadFailures) {
  const std::string folder_head = R"([{"id":"a","name":"a","role":)";
  struct Case {
    const char* name;
    std::string doc;
  } folder_cases[] = {
      {"negative count", R"([{"id":"a","name":"a","role":null,"unread":-1,"total":0,"depth":0,"selectable":true}])"},
      {"count too big",
       R"([{"id":"a","name":"a","role":null,"unread":4294967296,"total":0,"depth":0,"selectable":true}])"},
      {"fraction", R"([{"id":"a","name":"a","role":null,"unread":2.0,"total":0,"depth":0,"selectable":true}])"},
      {"exponent", R"([{"id":"a","name":"a","role":null,"unread":1e3,"total":0,"depth":0,"selectable":true}])"},
      {"role case", R"([{"id":"a","name":"a","role":"Inbox","unread":0,"total":0,"depth":0,"selectable":true}])"},
      {"repeated key",
       R"([{"id":"a","id":"b","name":"a","role":null,"unread":0,"total":0,"depth":0,"selectable":true}])"},
      {"missing key", R"([{"id":"a","name":"a","role":null,"unread":0,"total":0,"depth":0}])"},
      {"null text", R"([{"id":null,"name":"a","role":null,"unread":0,"total":0,"depth":0,"selectable":true}])"},
      {"text after value", R"([] x)"},
      {"cut short", R"([{"id":"a","na)"},
      {"empty", ""},
  };
  for (const auto& c : folder_cases) EXPECT_FALSE(read_folder_list_document(c.doc)) << c.name;
  EXPECT_TRUE(read_folder_list_document(" [] \n"));

  // 23 is the length of ",\"hasAttachments\":false", so the first variant drops that required
  // member; the second puts null in place of the subject. Each bad summary follows a good one, and
  // the whole page must still be refused.
  std::string no_att = kMinimalSummary;
  no_att.replace(no_att.find(R"(,"hasAttachments":false)"), 23, "");
  std::string null_subject = kMinimalSummary;
  null_subject.replace(null_subject.find(R"("s")"), 3, "null");
  for (const auto& s : {no_att, null_subject}) {
    std::string doc = R"({"messages":[)" + std::string(kMinimalSummary) + "," + s + R"(],"total":2,"hasMore":false})";
    EXPECT_FALSE(read_message_page_document(doc)) << s;
  }
}

// After the summary members, the detail writes cc, bcc, replyTo, html, text, attachments,
// messageIdHeader and references in that order, with absent bodies as null. A size of 5000000000,
// beyond 32 bits, is written as a plain number.
TEST(MailTypes, DetailAndAttachmentsWriters) {
  MessageDetail d;
  d.summary = bare_summary();
  d.attachments = {MessageAttachment{"1", "2", "a.pdf", 5000000000ull, "application/pdf"}};
  d.references = {"<a@x>"};
  std::string out;
  serialize_message_detail(d, out);
  EXPECT_NE(out.find(R"("logoDomain":null,"cc":[],"bcc":[],"replyTo":[],"html":null,"text":null,)"
                     R"("attachments":[{"id":"1","place":"2","name":"a.pdf","size":5000000000,)"
                     R"("mimeType":"application/pdf"}],)"
                     R"("messageIdHeader":null,"references":["<a@x>"]})"),
            std::string::npos)
      << out;
  // An empty list still writes an empty array rather than leaving the member out.
  std::string obj = R"({"x":1)";
  serialize_attachments_entry(obj, {});
  EXPECT_EQ(obj, R"({"x":1,"attachments":[])");
  std::string ev = "{";
  serialize_summaries_entry(ev, true, "newMessages", {});
  EXPECT_EQ(ev, R"({"newMessages":[])");
}

}  // namespace
}  // namespace qv::mail
