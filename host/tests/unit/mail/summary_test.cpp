/*
 * Checks the steps that turn IMAP fetch results and parsed headers into a message summary: flag
 * keywords become unread state and a colour, dates become RFC 3339 text, body bytes become a short
 * preview, and BODYSTRUCTURE trees become attachment names and a chosen preview part. Whole fetch
 * items are then turned into summaries. Most tests are case tables run through one call each, with
 * the case name streamed into the failure message. The fetch tests also build the same summary in
 * two steps, header first and preview later, and require it to equal the one-step result.
 */
#include <gtest/gtest.h>

#include "preview/bodystructure.hpp"
#include "preview/preview_text.hpp"
#include "preview/summary.hpp"
#include "support/fixture_headers.hpp"

namespace qv::preview {
namespace {
using mail::FlagColor;
using mail::PreviewPart;
using mail::TransferEncoding;

// Unread is true whenever "\Seen" is absent, and a colour appears only alongside "\Flagged". The
// "$MailFlagBit" keywords match regardless of case: lower-case bit 1 plus bit 2 still gives gray.
// Only single digits 0 to 2 count, so "$MailFlagBit3" and "$MailFlagBit00" leave plain red, and
// with all three set the colour is red again.
TEST(FlagState, ColourKeywords) {
  struct Case {
    std::vector<std::string> flags;
    bool unread;
    std::optional<FlagColor> color;
  } cases[] = {
      {{"\\Seen"}, false, std::nullopt},
      {{"\\Flagged"}, true, FlagColor::Red},
      {{"\\Flagged", "$mailflagbit1", "$MailFlagBit2"}, true, FlagColor::Gray},
      {{"\\Flagged", "$MailFlagBit0", "$MailFlagBit1", "$MailFlagBit2"}, true, FlagColor::Red},
      {{"$MailFlagBit0", "$MailFlagBit1", "$MailFlagBit2"}, true, std::nullopt},
      {{"\\Flagged", "$MailFlagBit0", "\\Seen"}, false, FlagColor::Orange},
      {{"\\Flagged", "$MailFlagBit3", "$MailFlagBit00"}, true, FlagColor::Red},
      // Keywords that only look like system flags are not system flags.
      {{"\\seen", "\\FLAGGED", "Seen"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto st = imap_flag_state(c.flags);
    EXPECT_EQ(st.unread, c.unread);
    EXPECT_EQ(st.color, c.color);
  }
  // Round trip over every colour value 0 to 6: the keywords that flag_color_keywords gives for a
  // colour, plus "\Flagged", must read back as that same colour. This keeps the keyword writer and
  // reader in step.
  for (int i = 0; i < 7; ++i) {
    auto color = static_cast<FlagColor>(i);
    auto kw = flag_color_keywords(color);
    kw.push_back("\\Flagged");
    EXPECT_EQ(imap_flag_state(kw).color, color);
  }
}

// The INTERNALDATE form needs a capitalised month, a real calendar day (June has no 31st),
// seconds, and a signed four-digit zone with nothing after it. A leading space before a one-digit
// day is accepted.
TEST(Dates, InternalDateAndHeaderDate) {
  EXPECT_EQ(internal_date_rfc3339("01-Jul-2024 10:00:00 +0000"), "2024-07-01T10:00:00+00:00");
  EXPECT_EQ(internal_date_rfc3339(" 1-Jul-2024 10:00:00 -0130"), "2024-07-01T10:00:00-01:30");
  for (const char* bad : {"", "01-jul-2024 10:00:00 +0000", "31-Jun-2024 10:00:00 +0000", "01-Jul-2024 10:00 +0000",
                          "01-Jul-2024 10:00:00 0000", "01-Jul-2024 10:00:00 +0000x"})
    EXPECT_FALSE(internal_date_rfc3339(bad)) << bad;
  // A header zone of +0000 or -0000 becomes "Z", while the INTERNALDATE path above writes +0000 as
  // "+00:00".
  for (auto [header, want] : {std::pair{"Mon, 1 Jul 2024 12:00:00 +0200", "2024-07-01T12:00:00+02:00"},
                              std::pair{"Mon, 1 Jul 2024 12:00:00 -0000", "2024-07-01T12:00:00Z"},
                              std::pair{"Mon, 1 Jul 2024 12:00:00 +0000", "2024-07-01T12:00:00Z"},
                              std::pair{"Mon, 1 Jul 2024 12:00:00 -0330", "2024-07-01T12:00:00-03:30"}}) {
    auto msg = mime::parse_message(std::string("Date: ") + header + "\r\n\r\n");
    ASSERT_TRUE(msg);
    auto s = summary_from_headers(*msg, "1", "f", false, std::nullopt, "fallback", "", false);
    EXPECT_EQ(s.date, want) << header;
  }
  // Fields zero-padded to their widths, whatever their size.
  EXPECT_EQ(date_rfc3339(mime::DateTime{999, 1, 2, 3, 4, 5, 0}), "0999-01-02T03:04:05Z");
  // Offsets are in minutes: -90 gives "-01:30" and 14 * 60 gives "+14:00". A five-digit year is
  // written whole, and a second of 60 passes through unchanged.
  EXPECT_EQ(date_rfc3339(mime::DateTime{12345, 12, 31, 23, 59, 60, -90}), "12345-12-31T23:59:60-01:30");
  EXPECT_EQ(date_rfc3339(mime::DateTime{2024, 7, 1, 0, 0, 0, 14 * 60}), "2024-07-01T00:00:00+14:00");
  // An unreadable Date header makes the summary take the fallback string passed in, here
  // "fallback".
  auto msg = mime::parse_message("Date: not a date\r\n\r\n");
  EXPECT_EQ(summary_from_headers(*msg, "1", "f", false, std::nullopt, "fallback", "", false).date, "fallback");
}

// Builds a preview part for a plain-text leaf at path {1}. The leading false is the is_html flag;
// encoding defaults to Other and charset to none.
PreviewPart plain(TransferEncoding e = TransferEncoding::Other, std::optional<std::string> charset = std::nullopt) {
  return PreviewPart{false, e, std::move(charset), {1}};
}
// The HTML counterpart of plain(), with is_html set and no charset.
PreviewPart html() { return PreviewPart{true, TransferEncoding::Other, std::nullopt, {1}}; }

// HTML bytes lose tags, comments, head, style and unclosed markup, and their entities are decoded
// in a single pass. Plain bytes keep entities but go through transfer decoding, byte-order mark or
// charset handling, removal of invisible characters and whitespace collapsing. A trailing
// incomplete base64 group is dropped, while a bad character or non-canonical padding empties the
// preview.
TEST(PreviewText, Cases) {
  struct Case {
    const char* name;
    std::string bytes;
    PreviewPart part;
    std::string want;
  } cases[] = {
      {"html head title body", "<html><head><title>T</title></head><body><p>Hi&nbsp;<b>you</b></p></body></html>",
       html(), "Hi you"},
      {"unclosed style", "before<style>p{}", html(), "before"},
      {"header element after body without closing head", "<body>x<header>y</header>", html(), "x"},
      {"comment", "a<!-- c -->b<!-- open", html(), "ab"},
      {"unclosed tag", "a<b", html(), "a"},
      // Quoted attribute values are read whole: a ">" or markup inside one
      // is no end of the tag and never text.
      {"srcdoc markup", "<body>a<iframe srcdoc='<b>x</b>'></iframe>b", html(), "a b"},
      {"gt in a title", "<a title=\"a > b\" href=x>link</a>", html(), "link"},
      {"quotes of both kinds", "<p title='say \"hi\" > go' alt=\"it's > ok\">t</p>", html(), "t"},
      {"spaces around the equals sign", "<img alt = \"1 > 0\" >x", html(), "x"},
      {"quote inside an unquoted value", "<a href=x'y>z</a>'", html(), "z '"},
      {"quote in an attribute name", "<a b'c>d", html(), "d"},
      {"end tag with a quoted value", "a</p title=\">\">b", html(), "a b"},
      {"unclosed quote ends the text", "a<img alt=\"b>c", html(), "a"},
      {"declaration ends at its first gt", "<!DOCTYPE html \"x>y\">z", html(), "y\">z"},
      {"lone lt before a quote", "1 < 2 \"q\" > 0", html(), "1 0"},
      {"entities one pass", "&amp;lt; &AMP; &#x41;&#65; &#xD800; &ampxxxxxxxxxxx; &#+66;", html(),
       "&lt; &AMP; AA &#xD800; &ampxxxxxxxxxxx; B"},
      {"named entities", "&copy;&reg;&trade;&lsquo;&rdquo;&ndash;&mdash;&hellip;&zwnj;x", html(),
       "\u00a9\u00ae\u2122'\"\u2013\u2014\u2026 x"},
      {"plain keeps entities", "Fish &amp; chips", plain(), "Fish &amp; chips"},
      {"base64 cut inside group", "SGVs\r\nbG8gd29y bGQ", plain(TransferEncoding::Base64), "Hello wor"},
      {"base64 error", "SGV*bG8=", plain(TransferEncoding::Base64), ""},
      {"base64 non-canonical padding", "SGVsbG9=", plain(TransferEncoding::Base64), ""},
      {"qp tail equals", "abc=", plain(TransferEncoding::QuotedPrintable), "abc"},
      {"qp tail equals hex", "abc=4", plain(TransferEncoding::QuotedPrintable), "abc"},
      {"qp escapes", "=41=ZZ soft=\r\nbreak=\nx", plain(TransferEncoding::QuotedPrintable), "A=ZZ softbreakx"},
      {"bom utf16le wins", std::string("\xFF\xFEh\0i\0", 6), plain(TransferEncoding::Other, "iso-8859-1"), "hi"},
      {"latin1 label", "caf\xE9 \x80", plain(TransferEncoding::Other, " Latin1 "), "caf\u00e9 \u20ac"},
      {"unknown label is utf-8", "caf\xC3\xA9", plain(TransferEncoding::Other, "x-nonsense"), "caf\u00e9"},
      {"invisible characters", "a\u200bb\u00adc\u00a0d\xEF\xBF\xBD \xFF e", plain(), "abc d e"},
      {"whitespace collapse", " \t a \n\n b\u3000c ", plain(), "a b c"},
  };
  // Each case is a single preview_text call; its name is printed on a mismatch.
  for (const auto& c : cases) EXPECT_EQ(preview_text(c.bytes, c.part), c.want) << c.name;

  // 300 copies of "é" are 600 bytes of UTF-8. The preview stops at 480 bytes, which is 240 whole
  // two-byte characters, so the limit is counted in bytes.
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\u00e9";
  auto cut = preview_text(long_text, plain());
  EXPECT_EQ(cut.size(), 480u);
}

// mime_preview_from_bodies takes the plain body first and the HTML body second. When the plain
// body is present, the HTML is ignored and only whitespace is collapsed, so the zero-width space
// survives here although preview_text drops it. With neither body the result is empty.
TEST(PreviewText, DetailPreviewReduction) {
  // The expected text shows "&amp;lt;" ending as "<", and the text after an unclosed script tag
  // kept.
  EXPECT_EQ(mime_preview_from_bodies(std::nullopt, std::string("<p>&amp;lt;</p><script>x")), "< x");
  EXPECT_EQ(mime_preview_from_bodies(std::nullopt, std::string("<head><title>T</title></head>a<!-- x -->b")), "a b");
  EXPECT_EQ(mime_preview_from_bodies(std::string(" a\u200b  b "), std::string("<p>html</p>")), "a\u200b b");
  EXPECT_EQ(mime_preview_from_bodies(std::nullopt, std::nullopt), "");
  EXPECT_EQ(mime_preview_from_bodies(std::nullopt, std::string("a<iframe srcdoc='<b>x</b>'></iframe>b")), "a b");
  EXPECT_EQ(mime_preview_from_bodies(std::nullopt, std::string("<a title=\"a > b\">link</a>")), "link");
}

// Parses a BODYSTRUCTURE string, using the test helper, into the tree that the attachment and
// preview-part functions read.
mail::BodyPart bs(std::string_view text) { return test::parse_bodystructure(text); }

std::vector<std::string> names_of(const mail::BodyPart& b) { return imap_attachment_chips(b).names; }

// An explicit filename beats RFC 2231 segments, and segments are joined in section order and
// percent-decoded. Attached messages use a name parameter if present, else their decoded subject
// plus ".eml", with "message.eml" for a NIL subject. Bidirectional controls are removed from every
// name. A text part with an inline disposition or only a name does not count, nor do a lone inline
// image or a content-id image inside related.
TEST(BodyStructure, AttachmentRules) {
  struct Case {
    const char* name;
    const char* structure;
    bool has;
    std::vector<std::string> names;
  } cases[] = {
      {"mixed text and pdf",
       R"((("text" "plain" ("charset" "utf-8") NIL NIL "7bit" 4 1 NIL NIL NIL NIL)("application" "pdf" ("name" "a.pdf") NIL NIL "base64" 10 NIL NIL NIL NIL) "mixed" ("boundary" "x") NIL NIL NIL))",
       true,
       {"a.pdf"}},
      {"unnamed pdf",
       R"((("text" "plain" NIL NIL NIL "7bit" 4 1)("application" "pdf" NIL NIL NIL "base64" 10) "mixed"))",
       true,
       {"attachment"}},
      {"related image with content id",
       R"((("text" "html" NIL NIL NIL "7bit" 4 1)("image" "png" NIL "<i@x>" NIL "base64" 10) "RELATED"))",
       false,
       {}},
      {"image attachment",
       R"(("image" "jpeg" NIL NIL NIL "base64" 10 NIL ("ATTACHMENT" NIL) NIL NIL))",
       true,
       {"attachment"}},
      {"inline image outside related", R"(("image" "jpeg" NIL NIL NIL "base64" 10))", false, {}},
      {"message with subject",
       R"((("text" "plain" NIL NIL NIL "7bit" 4 1)("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL "Re: hi" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3) "mixed"))",
       true,
       {"Re: hi.eml"}},
      {"message without subject",
       R"(("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3))",
       true,
       {"message.eml"}},
      {"message with empty subject",
       R"(("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL "" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3))",
       true,
       {".eml"}},
      {"message with encoded subject and name",
       R"((("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL "=?utf-8?q?Gr=C3=BC=C3=9Fe?=" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3)("message" "rfc822" ("name" "n.eml") NIL NIL "7bit" 30 (NIL "s" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3) "mixed"))",
       true,
       {"Grüße.eml", "n.eml"}},
      {"an attached message's name loses bidirectional controls, given or from its subject",
       R"((("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL "s" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3 NIL ("attachment" ("filename*" "utf-8''invoice%E2%80%AEfdp.exe")) NIL NIL))"
       R"(("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL "Invoice )"
       "\u202E"
       R"(fdp.exe" NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3) "mixed"))",
       true,
       {"invoicefdp.exe", "Invoice fdp.exe.eml"}},
      {"rfc2231 segments",
       R"(("text" "plain" NIL NIL NIL "7bit" 4 1 NIL ("attachment" ("filename*1" ".txt" "filename*0*" "utf-8''na%C3%AFve")) NIL NIL))",
       true,
       {"naïve.txt"}},
      {"bidirectional override in the name",
       R"(("application" "octet-stream" NIL NIL NIL "base64" 4 NIL ("attachment" ("filename*" "utf-8''evil%E2%80%AEfdp.exe")) NIL NIL))",
       true,
       {"evilfdp.exe"}},
      {"plain filename wins",
       R"(("text" "plain" NIL NIL NIL "7bit" 4 1 NIL ("attachment" ("filename*0" "seg" "FILENAME" "plain.txt")) NIL NIL))",
       true,
       {"plain.txt"}},
      {"encoded word filename",
       R"(("application" "pdf" NIL NIL NIL "base64" 4 NIL ("attachment" ("filename" "=?UTF-8?Q?M=C3=A4rz.pdf?=")) NIL NIL))",
       true,
       {"März.pdf"}},
      {"text attachment by disposition only",
       R"((("text" "plain" NIL NIL NIL "7bit" 4 1 NIL ("inline" ("filename" "a.txt")) NIL NIL)("text" "csv" ("name" "b.csv") NIL NIL "7bit" 4 1) "mixed"))",
       false,
       {}},
      {"empty multipart", R"(("text" "plain" NIL NIL NIL "7bit" 4 1))", false, {}},
  };
  // Both the yes/no answer and the name list are checked for each case, so the two functions must
  // agree on which parts count.
  for (const auto& c : cases) {
    auto b = bs(c.structure);
    EXPECT_EQ(imap_has_attachments(b), c.has) << c.name;
    EXPECT_EQ(names_of(b), c.names) << c.name;
  }
}

// parameter_segment compares the base name regardless of case. A trailing "*" marks an extended,
// percent-encoded value, and the number between stars is the section; a missing or non-numeric
// number reads as section 0. A name with no star at all is not a segment.
TEST(BodyStructure, ParameterSegments) {
  auto seg = parameter_segment({"FileName*", "v"}, "filename");
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->section, 0u);
  EXPECT_TRUE(seg->extended);
  seg = parameter_segment({"filename*0*", "v"}, "filename");
  EXPECT_TRUE(seg && seg->extended && seg->section == 0);
  seg = parameter_segment({"filename*1", "v"}, "filename");
  EXPECT_TRUE(seg && !seg->extended && seg->section == 1);
  seg = parameter_segment({"filename*x", "v"}, "filename");
  EXPECT_TRUE(seg && seg->section == 0);
  EXPECT_FALSE(parameter_segment({"filename", "v"}, "filename"));
  EXPECT_FALSE(decode_part_param(std::nullopt, "name"));
  // Stable order for equal sections; "%" without two hex digits stays; an
  // extended first segment with fewer than three pieces stays whole.
  mail::BodyParams p = std::vector<mail::BodyParam>{{"name*1*", "b%2"}, {"name*0*", "a%41"}, {"name*1", "c"}};
  EXPECT_EQ(decode_part_param(p, "name"), "aAb%2c");
  // Here the charset and language pieces are present and stripped. The lone byte 0xFF is not valid
  // UTF-8 and becomes U+FFFD.
  p = std::vector<mail::BodyParam>{{"name*0*", "utf-8'en'%FF"}};
  EXPECT_EQ(decode_part_param(p, "name"), "\uFFFD");
}

// The choice prefers plain text inside an alternative. It skips a text part disposed as an
// attachment and descends into the related HTML at 2.1, and it offers nothing when the top part is
// an attached message.
TEST(BodyStructure, PreviewPartChoice) {
  struct Case {
    const char* structure;
    std::optional<std::vector<uint32_t>> path;
    bool is_html;
  } cases[] = {
      {R"(("TEXT" "PLAIN" ("CHARSET" "iso-8859-1") NIL NIL "QUOTED-PRINTABLE" 4 1))", std::vector<uint32_t>{1}, false},
      {R"((("text" "plain" NIL NIL NIL "7bit" 4 1)("text" "html" NIL NIL NIL "7bit" 4 1) "alternative"))",
       std::vector<uint32_t>{1}, false},
      {R"(("text" "html" NIL NIL NIL "base64" 4 1))", std::vector<uint32_t>{1}, true},
      {R"((("text" "plain" NIL NIL NIL "7bit" 4 1 NIL ("attachment" NIL) NIL NIL)(("text" "html" NIL NIL NIL "7bit" 4 1)("image" "png" NIL NIL NIL "base64" 4) "related") "mixed"))",
       std::vector<uint32_t>{2, 1}, true},
      {R"(("message" "rfc822" NIL NIL NIL "7bit" 30 (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) ("text" "plain" NIL NIL NIL "7bit" 2 1) 3))",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto p = choose_preview_part(bs(c.structure));
    ASSERT_EQ(p.has_value(), c.path.has_value()) << c.structure;
    if (!p) continue;
    EXPECT_EQ(p->path, *c.path) << c.structure;
    EXPECT_EQ(p->is_html, c.is_html) << c.structure;
    // The expected byte budget is 48000 for an HTML part and 4096 for plain text.
    EXPECT_EQ(preview_byte_count(*p), c.is_html ? 48000u : 4096u);
    // Only the nested case has a two-step path, and preview_section joins its steps with a dot.
    if (c.path->size() == 2) {
      EXPECT_EQ(preview_section(*p), "2.1");
    }
  }
  // The first case's upper-case CHARSET value comes back as written, and "QUOTED-PRINTABLE" in
  // capitals is still recognised.
  auto qp = choose_preview_part(bs(cases[0].structure));
  EXPECT_EQ(qp->charset, "iso-8859-1");
  EXPECT_EQ(qp->encoding, TransferEncoding::QuotedPrintable);
}

// Without a UID the item yields nothing. With one, the summary id is the UID and the pair's first
// member is the sequence number. An empty or absent header section gives the placeholder subject
// and no sender, thread key or kind. The date comes from INTERNALDATE, and "$MailFlagBit2" with
// "\Flagged" gives blue.
TEST(SummaryFromFetch, ItemsWithoutUidOrHeaders) {
  mail::PreviewContext ctx;
  ctx.folder_id = "INBOX";
  mail::FetchItem item;
  item.seq = 3;
  EXPECT_FALSE(imap_summary_from_fetch(item, ctx));

  item.uid = 77;
  item.flags = {"\\Flagged", "$MailFlagBit2"};
  item.internal_date = "01-Jul-2024 10:00:00 +0000";
  item.body_structure = bs(
      R"((("text" "plain" NIL NIL NIL "7bit" 4 1)("application" "pdf" ("name" "a.pdf") NIL NIL "base64" 4) "mixed"))");
  item.header = "";
  // ctx.parts and ctx.bytes are keyed by UID and hold the part chosen for preview and the bytes
  // fetched for it; the bytes here collapse to "preview text".
  ctx.parts[77] = plain();
  ctx.bytes[77] = "  preview  text ";
  auto r = imap_summary_from_fetch(item, ctx);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, 3u);
  const auto& s = r->second;
  EXPECT_EQ(s.id, "77");
  EXPECT_EQ(s.subject, "(unreadable message)");
  EXPECT_EQ(s.date, "2024-07-01T10:00:00+00:00");
  EXPECT_EQ(s.preview, "preview text");
  EXPECT_TRUE(s.unread);
  EXPECT_TRUE(s.flagged);
  EXPECT_EQ(s.flag_color, FlagColor::Blue);
  EXPECT_TRUE(s.has_attachments);
  EXPECT_EQ(s.attachment_names, std::vector<std::string>{"a.pdf"});
  EXPECT_FALSE(s.from || s.thread_key || s.mail_kind);

  item.header.reset();
  EXPECT_EQ(imap_summary_from_fetch(item, ctx)->second.subject, "(unreadable message)");
}

// A header section that runs into body lines gives the start of the
// preview; the preview bytes follow it. Built in one step or in two (the
// listing builds the summary before the bytes arrive), the same summary.
TEST(SummaryFromFetch, BodyLinesOfTheHeaderSectionLeadThePreview) {
  // Non-header lines after the Subject lead the preview, joined to the fetched bytes with one
  // space. Missing or empty bytes leave just those lines, and a whitespace-only line adds nothing.
  struct Case {
    std::string header;
    std::optional<std::string> bytes;
    std::string preview;
  } cases[] = {
      {"Subject: s\r\nFirst  line\r\nsecond\r\n", "  more   text ", "First line second more text"},
      {"Subject: s\r\nFirst line\r\n", std::nullopt, "First line"},
      {"Subject: s\r\nFirst line\r\n", "", "First line"},
      {"Subject: s\r\n\r\n", " only  bytes ", "only bytes"},
      {"Subject: s\r\n\r\n", std::nullopt, ""},
      {"Subject: s\r\n \r\n", "x", "x"},
  };
  for (const auto& c : cases) {
    mail::PreviewContext ctx;
    ctx.folder_id = "INBOX";
    mail::FetchItem item;
    item.seq = 5;
    item.uid = 9;
    item.header = c.header;
    ctx.parts[9] = plain();
    if (c.bytes) ctx.bytes[9] = *c.bytes;
    auto one = imap_summary_from_fetch(item, ctx);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->second.preview, c.preview) << c.header;
    EXPECT_EQ(one->second.subject, "s");
    // imap_summary_before_preview sees only the item and folder id and leaves the preview empty.
    // imap_summary_with_preview then consumes that result together with the context, and the final
    // summary must equal the one-step result.
    auto before = imap_summary_before_preview(item, ctx.folder_id);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->summary.preview, "");
    auto two = imap_summary_with_preview(std::move(*before), ctx);
    EXPECT_EQ(two, *one) << c.header;
  }
}

// The thread key is the first References id, else the In-Reply-To id, else the Message-ID, with
// angle brackets removed. With none of these headers it is absent.
TEST(SummaryFromFetch, ThreadKeys) {
  struct Case {
    const char* headers;
    std::optional<std::string> key;
  } cases[] = {
      {"References: <r1@x> <r2@x>\r\nIn-Reply-To: <c1@x>\r\nMessage-ID: <m@x>\r\n", "r1@x"},
      {"In-Reply-To: <c1@x>\r\nMessage-ID: <m@x>\r\n", "c1@x"},
      {"Message-ID: <m@x>\r\n", "m@x"},
      {"Subject: none\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto msg = mime::parse_message(std::string(c.headers) + "\r\n");
    ASSERT_TRUE(msg);
    EXPECT_EQ(summary_from_headers(*msg, "1", "f", false, std::nullopt, std::nullopt, "", false).thread_key, c.key)
        << c.headers;
  }
}

}  // namespace
}  // namespace qv::preview
