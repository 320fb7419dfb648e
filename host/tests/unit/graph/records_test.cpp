/*
 * Checks how Graph JSON objects become mail records: message summaries, attachment records,
 * References lists and folder pages. Each summary test passes a literal through parse and
 * graph_message_summary with a fallback folder id, then compares fields, so a member that is
 * missing or of the wrong JSON type is expected to fall back to a default instead of failing. The
 * header, category and colour helpers are also called directly. replace_cid and safe_media_type
 * are checked on the HTML and media types they rewrite or let through. The page tests go through
 * read_page with a per-item reader and compare the exact error text for each rejected shape.
 */
#include "providers/graph/records.hpp"
#include "providers/graph/page.hpp"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using namespace providers;
using json::Value;

// Every text given here is well-formed JSON, so the parse result is unwrapped at once instead of
// being checked.
Value parse(const char* text) { return json::parse(text).value(); }

// Only "id" is present, so every other field must equal a default-built MessageSummary, and
// folder_id comes from the second argument because there is no parentFolderId.
TEST(GraphSummary, MessageWithOnlyAnIdTakesTheDefaults) {
  auto s = graph_message_summary(parse(R"({"id":"m1"})"), "folder-x");
  mail::MessageSummary want;
  want.id = "m1";
  want.folder_id = "folder-x";
  EXPECT_EQ(s, want);
}

// Each member has the wrong JSON type and is treated as absent: id 5 gives "", the string "false"
// for isRead leaves unread false, and parentFolderId 3 gives way to the fallback "f".
TEST(GraphSummary, MembersOfTheWrongTypeTakeDefaults) {
  auto s = graph_message_summary(
      parse(R"({"id":5,"subject":["x"],"isRead":"false","hasAttachments":"yes","from":"a@b","toRecipients":{},
                "receivedDateTime":17,"conversationId":null,"parentFolderId":3})"),
      "f");
  EXPECT_EQ(s.id, "");
  EXPECT_EQ(s.subject, "");
  EXPECT_FALSE(s.unread);
  EXPECT_FALSE(s.has_attachments);
  EXPECT_FALSE(s.from);
  EXPECT_TRUE(s.to.empty());
  EXPECT_FALSE(s.date);
  EXPECT_FALSE(s.thread_key);
  EXPECT_EQ(s.folder_id, "f");
}

TEST(GraphSummary, ReadStateAddressesPreviewAndAttachments) {
  auto s = graph_message_summary(parse(R"({
    "id":"m2","parentFolderId":"inbox-id","subject":"Hi","isRead":false,"hasAttachments":true,
    "bodyPreview":"  first\r\nline  \u00a0 second\t ","receivedDateTime":"2024-05-01T10:00:00Z",
    "conversationId":"conv-1",
    "from":{"emailAddress":{"name":"","address":"ann@example.com"}},
    "toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}},{"emailAddress":{"name":"NoAddr"}},
                    {"emailAddress":{"address":""}}],
    "attachments":[{"name":"logo.png","isInline":true},{"name":"report.pdf","isInline":false},{"isInline":false},
                   {"name":"notes.txt"}]})"),
                                 "other");
  EXPECT_TRUE(s.unread);
  // A string parentFolderId wins over the fallback "other".
  EXPECT_EQ(s.folder_id, "inbox-id");
  // Leading and trailing space is dropped, and every run of white space becomes one space; here
  // that covers CR LF, two spaces, a no-break space (U+00A0) and a tab.
  EXPECT_EQ(s.preview, "first line second");
  ASSERT_TRUE(s.from);
  EXPECT_EQ(s.from->email, "ann@example.com");
  // An empty display name counts as no name.
  EXPECT_FALSE(s.from->name);
  // Of three recipients, "NoAddr" has no address member and is dropped; the third has an empty
  // address and stays, as to[1].
  ASSERT_EQ(s.to.size(), 2u);
  EXPECT_EQ(s.to[0].name, "Bob");
  EXPECT_EQ(s.to[1].email, "");
  // Inline attachments and nameless ones are left out; "notes.txt" has no isInline and counts as
  // not inline.
  EXPECT_EQ(s.attachment_names, (std::vector<std::string>{"report.pdf", "notes.txt"}));
  EXPECT_EQ(s.date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(s.thread_key, "conv-1");
  EXPECT_TRUE(s.has_attachments);
}

// The flag needs flagStatus exactly "flagged"; case matters, so "Flagged" gives no flag. The
// colour is the first string in categories that names a colour category, ignoring case and
// skipping non-strings, so "BLUE CATEGORY" wins over the later "Red category". With no such entry,
// or with categories not an array, the colour is Red. A flag that is not an object gives nothing.
TEST(GraphSummary, FlagColourFromCategories) {
  struct Case {
    const char* message;
    std::optional<mail::FlagColor> colour;
  } cases[] = {
      {R"({"flag":{"flagStatus":"flagged"},"categories":["Work",7,"BLUE CATEGORY","Red category"]})",
       mail::FlagColor::Blue},
      {R"({"flag":{"flagStatus":"flagged"}})", mail::FlagColor::Red},
      {R"({"flag":{"flagStatus":"flagged"},"categories":"Green category"})", mail::FlagColor::Red},
      {R"({"flag":{"flagStatus":"Flagged"},"categories":["Green category"]})", std::nullopt},
      {R"({"flag":{"flagStatus":"complete"}})", std::nullopt},
      {R"({"flag":"flagged"})", std::nullopt},
  };
  for (auto& c : cases) {
    auto s = graph_message_summary(parse(c.message), "f");
    EXPECT_EQ(s.flag_color, c.colour) << c.message;
    // flagged holds exactly when a colour was found.
    EXPECT_EQ(s.flagged, c.colour.has_value()) << c.message;
  }
}

// The List-Unsubscribe header, found without regard to case, makes the message a Newsletter with a
// reason, and only its first entry is read. The logo domain is the sender's whole domain,
// "mail.shop.example", not the header.from domain of the dmarc result.
TEST(GraphSummary, ClassificationAndLogoDomainFromTheHeaders) {
  auto s = graph_message_summary(parse(R"({
    "subject":"Weekly news","from":{"emailAddress":{"address":"news@mail.shop.example"}},
    "internetMessageHeaders":[
      {"name":"authentication-results","value":"dmarc=pass header.from=shop.example"},
      {"name":"List-Unsubscribe","value":"<https://shop.example/u>"},
      {"name":"list-unsubscribe","value":"ignored: the first entry counts"}]})"),
                                 "f");
  EXPECT_EQ(s.mail_kind, mail::MailKind::Newsletter);
  EXPECT_TRUE(s.mail_kind_reason);
  EXPECT_EQ(s.logo_domain, "mail.shop.example");
  // A header whose value is not a string is present but empty, while headers that are not an array
  // give no header at all.
  EXPECT_EQ(graph_header_value(parse(R"({"internetMessageHeaders":[{"name":"X-A","value":3}]})"), "x-a"), "");
  EXPECT_EQ(graph_header_value(parse(R"({"internetMessageHeaders":{}})"), "x-a"), std::nullopt);

  // Without any headers no logo domain is given, even though the sender has a domain.
  auto no_headers = graph_message_summary(parse(R"({"from":{"emailAddress":{"address":"a@b.example"}}})"), "f");
  EXPECT_FALSE(no_headers.logo_domain);
}

// The Graph id fills both of the first two fields. A missing name becomes "attachment" and a
// missing contentType becomes "application/octet-stream". A size that is negative or not a whole
// number becomes 0.
TEST(GraphRecords, AttachmentRecordsAndReferences) {
  auto a =
      graph_attachment_record(parse(R"({"id":"att1","name":"a.pdf","size":1234,"contentType":"application/pdf"})"));
  EXPECT_EQ(a, (mail::MessageAttachment{"att1", "att1", "a.pdf", 1234, "application/pdf"}));
  auto d = graph_attachment_record(parse(R"({"size":-5})"));
  EXPECT_EQ(d, (mail::MessageAttachment{"", "", "attachment", 0, "application/octet-stream"}));
  EXPECT_EQ(graph_attachment_record(parse(R"({"size":2.5})")).size, 0u);

  // Only the first References header counts, matched without case. Its value is split on spaces,
  // tabs and line ends, so " <a@x>\r\n\t<b@y> " gives two ids and "<c@z>" is never read.
  auto refs = graph_references(parse(R"({"internetMessageHeaders":[
      {"name":"references","value":" <a@x>\r\n\t<b@y> "},{"name":"References","value":"<c@z>"}]})"));
  EXPECT_EQ(refs, (std::vector<std::string>{"<a@x>", "<b@y>"}));
  // A null value gives an empty list.
  EXPECT_TRUE(graph_references(parse(R"({"internetMessageHeaders":[{"name":"References","value":null}]})")).empty());
}

TEST(GraphRecords, ColourCategoriesMatchWithoutCase) {
  // Colour names match without case but only in the enum's spelling, so "Grey" is not "Gray".
  // colour_category builds the name back as "<Colour> category".
  EXPECT_EQ(flag_color_from_category("gray CATEGORY"), mail::FlagColor::Gray);
  EXPECT_EQ(flag_color_from_category("Grey category"), std::nullopt);
  EXPECT_EQ(colour_category(mail::FlagColor::Purple), "Purple category");
}

TEST(GraphRecords, OnlyPlainMediaTypesReachDataUrls) {
  // Only type/subtype with both parts non-empty passes. "+" is allowed, while quotes, parameters,
  // spaces and "<" are refused, because the result is written into a data URL inside HTML.
  EXPECT_EQ(safe_media_type("image/png"), "image/png");
  EXPECT_EQ(safe_media_type("image/svg+xml"), "image/svg+xml");
  for (const char* bad : {"image/png\" onerror=\"x", "image/png'", "image", "/png", "image/", "image/png;x=1",
                          "image/p ng", "image/png<"})
    EXPECT_EQ(safe_media_type(bad), std::nullopt) << bad;
}

// A reference names the whole content id: it ends at a quote, white space,
// ")", ">" or the end of the HTML; a longer id that begins with this one is
// another image's.
TEST(GraphRecords, CidReferencesMatchTheWholeContentId) {
  // replace_cid writes each match as "data:" + media type + ";base64," + data, so this is the text
  // every replaced reference must become.
  const std::string url = "data:image/png;base64,QUJD";
  const struct {
    const char* name;
    std::string html, want;
  } cases[] = {
      {"double and single quotes", R"(<img src="cid:one"><img src='cid:one'>)",
       R"(<img src=")" + url + R"("><img src=')" + url + "'>"},
      {"a longer id is left alone", R"(<img src="cid:onex"><img src="cid:one.png">)",
       R"(<img src="cid:onex"><img src="cid:one.png">)"},
      {"unquoted, ended by white space or >", "<img src=cid:one alt=x><img src=cid:one>",
       "<img src=" + url + " alt=x><img src=" + url + ">"},
      {"CSS url()", "<td style=\"background:url(cid:one)\">", "<td style=\"background:url(" + url + ")\">"},
      {"at the end of the HTML", "see cid:one", "see " + url},
      {"tab and line ends", "cid:one\tcid:one\ncid:one\r\n", url + "\t" + url + "\n" + url + "\r\n"},
      {"case-sensitive", R"(<img src="CID:one"><img src="cid:ONE">)", R"(<img src="CID:one"><img src="cid:ONE">)"},
      {"a longer id right before the whole one", R"(<img src="cid:oneone"><img src="cid:one">)",
       R"(<img src="cid:oneone"><img src=")" + url + R"(">)"},
  };
  for (const auto& c : cases) {
    std::string html = c.html;
    replace_cid(html, {{"one", "image/png", "QUJD"}});
    EXPECT_EQ(html, c.want) << c.name;
  }
  // Neither order of the ids "img1" and "img10" lets the shorter break the longer.
  const GraphInlineImage shorter{"img1", "image/png", "T05F"}, longer{"img10", "image/png", "VEVO"};
  // Both orders must give the same result: "cid:img10" must never be taken as "cid:img1" followed
  // by "0".
  for (bool shorter_first : {true, false}) {
    std::string html = R"(<img src="cid:img10"><img src="cid:img1">)";
    if (shorter_first)
      replace_cid(html, {shorter, longer});
    else
      replace_cid(html, {longer, shorter});
    EXPECT_EQ(html, R"(<img src="data:image/png;base64,VEVO"><img src="data:image/png;base64,T05F">)") << shorter_first;
  }
}

// A picture of 600 KiB (base64) used twelve times: the reader shows it as
// often as the repeat bound allows; a draft opened for editing everywhere.
TEST(GraphRecords, ADraftForEditingGetsEveryPicture) {
  // 600 << 10 is 614400 bytes of base64, and the HTML refers to it twelve times.
  const std::string bytes((600 << 10), 'Q');
  std::string html;
  for (int k = 0; k < 12; ++k) html += R"(<img src="cid:shot">)";
  const struct {
    mail::DetailUse use;
    size_t shown;
  } cases[] = {{mail::DetailUse::reading, 4}, {mail::DetailUse::editing, 12}};
  for (const auto& c : cases) {
    std::string got = html;
    // Reading replaces only four of the twelve references; editing replaces all twelve.
    replace_cid(got, {{"shot", "image/png", bytes}}, c.use);
    size_t shown = 0;
    // Counts data URLs by searching again from one past each match.
    for (size_t at = got.find("data:image/png;base64,"); at != std::string::npos;
         at = got.find("data:image/png;base64,", at + 1))
      ++shown;
    EXPECT_EQ(shown, c.shown) << static_cast<int>(c.use);
  }
}

// read_page rejects any shape it cannot read and returns the error text of the first problem.
// "value" must be an array, and "@odata.nextLink" must be a string or null. "@odata.count" may be
// null but otherwise must be a whole number from 0 to 4294967295. In a folder, id and displayName
// are required strings, unknown members are ignored, and unreadItemCount may be absent but not
// null. A top-level array is read by position, so an empty one fails on its length.
TEST(GraphPage, StrictReadingOfPagesAndFolders) {
  struct Case {
    const char* page;
    std::string error;  // empty: reads
  } cases[] = {
      {R"({"value":[{"id":"a","displayName":"A"}],"@odata.nextLink":null,"@odata.count":null})", ""},
      {R"({"value":[{"id":"a","displayName":"A","unreadItemCount":2,"other":true}]})", ""},
      {R"({"@odata.count":3})", "missing field `value`"},
      {R"({"value":{}})", "invalid type: map, expected a sequence"},
      {R"({"value":[],"@odata.count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"value":[],"@odata.count":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"value":[],"@odata.count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"value":[],"@odata.nextLink":5})", "invalid type: integer `5`, expected a string"},
      {R"({"value":[{"id":"a"}]})", "missing field `displayName`"},
      {R"({"value":[{"id":"a","displayName":"A","unreadItemCount":null}]})", "invalid type: null, expected u32"},
      {R"({"value":[{"id":1,"displayName":"A"}]})", "invalid type: integer `1`, expected a string"},
      {R"({"value":["x"]})", "invalid type: string \"x\", expected struct GraphFolder"},
      {R"([])", "invalid length 0, expected struct Page with 3 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct Page"},
  };
  for (auto& c : cases) {
    auto p = read_page<GraphFolder>(parse(c.page), read_graph_folder);
    if (c.error.empty()) {
      EXPECT_TRUE(p) << c.page << ": " << p.error();
    } else {
      ASSERT_FALSE(p) << c.page;
      EXPECT_EQ(p.error(), c.error) << c.page;
    }
  }
  // Item errors fail the page: the second item lacks "id", so nothing is returned even though the
  // first item reads and its unknown "y" is ignored.
  auto ids = read_page<GraphId>(parse(R"({"value":[{"id":"x","y":1},{}]})"), read_graph_id);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(), "missing field `id`");
}

}  // namespace
}  // namespace qv::test
