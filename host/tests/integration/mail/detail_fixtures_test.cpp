// Whole messages from the .eml fixtures: details from MIME, and the same
// messages' list summaries from the BODYSTRUCTURE Dovecot reports for them,
// checked against each other.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "mime/content_type.hpp"
#include "mime/header_block.hpp"
#include "preview/bodystructure.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "support/crosscheck.hpp"
#include "support/fixture_headers.hpp"

namespace qv::mime {
namespace {
using mail::MessageAttachment;

ParsedMessage parsed(const std::string& name) {
  auto m = parse_message(test::mail_fixture(name));
  if (!m) throw std::runtime_error("unparsable fixture " + name);
  return std::move(*m);
}

mail::MessageDetail detail_of(const std::string& name) {
  auto m = parsed(name);
  auto summary = message_summary_from_parsed(m, "1", "INBOX", true, std::nullopt, std::nullopt);
  return message_detail_from_parsed(m, std::move(summary));
}

TEST(DetailFixtures, Rfc2231AndEncodedWordNames) {
  auto d = detail_of("rfc2231_continued_filename.eml");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"0", "2", "naïve.txt", 5, "text/plain"}}));
  EXPECT_EQ(d.summary.attachment_names, std::vector<std::string>{"naïve.txt"});
  EXPECT_EQ(d.text, "Body text.");

  d = detail_of("encoded_word_names.eml");
  EXPECT_EQ(d.summary.subject, "Grüße aus Köln");
  EXPECT_EQ(d.summary.from, (mail::EmailAddress{"Zoë Müller", "zoe@example.org"}));
  // The empty group contributes no recipient.
  EXPECT_EQ(d.summary.to, (std::vector<mail::EmailAddress>{{"André", "andre@example.net"}}));
  EXPECT_EQ(d.summary.date, "2024-07-02T08:30:00Z");
  EXPECT_EQ(d.text, "Grüße aus Köln");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"0", "2", "Rechnung März.pdf", 9, "application/pdf"}}));
}

TEST(DetailFixtures, RelatedImagesBecomeDataUrls) {
  auto d = detail_of("related_cid_image.eml");
  ASSERT_TRUE(d.html);
  EXPECT_NE(d.html->find(R"(<img src="data:image/png;base64,iVBORw0KGgo=">)"), std::string::npos) << *d.html;
  EXPECT_NE(d.html->find(R"(<img src="data:image/jpeg;base64,/9j/4AAQ">)"), std::string::npos);
  EXPECT_EQ(d.html->find("cid:"), std::string::npos);
  // The unnamed image is not listed; the named one is, at its position.
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"1", "3", "photo.jpg", 6, "image/jpeg"}}));
  EXPECT_TRUE(d.summary.has_attachments);

  d = detail_of("inline_image_before_pdf.eml");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"1", "2", "report.pdf", 9, "application/pdf"}}));
  EXPECT_EQ(d.html, R"(<img src="data:image/gif;base64,R0lGODlh">)");
}

TEST(DetailFixtures, CalendarParts) {
  auto d = detail_of("calendar_named_and_alternative.eml");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"1", "2", "invite.ics", 29, "application/ics"}}));
  EXPECT_EQ(d.html, "<p>You are invited.</p>");
  d = detail_of("calendar_unnamed_only.eml");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"0", "2", "invite.ics", 29, "text/calendar"}}));
}

TEST(DetailFixtures, EmbeddedMessagesAndMissingTypes) {
  auto d = detail_of("embedded_message.eml");
  ASSERT_EQ(d.attachments.size(), 1u);
  EXPECT_EQ(d.attachments[0].mime_type, "message/rfc822");
  // Named by its subject, as the list names it.
  EXPECT_EQ(d.attachments[0].name, "Re: hi.eml");
  auto m = parsed("embedded_message.eml");
  auto part = attachment_by_id(m, "0");
  ASSERT_TRUE(part);
  EXPECT_EQ(d.attachments[0].size, part->decoded_contents().size());
  EXPECT_NE(part->decoded_contents().find("Subject: Re: hi"), std::string::npos);
  EXPECT_FALSE(attachment_by_id(m, "1"));
  EXPECT_FALSE(attachment_by_id(m, "+0"));

  d = detail_of("missing_content_types.eml");
  EXPECT_EQ(d.text, "Plain body without headers.");
  EXPECT_EQ(d.attachments, (std::vector<MessageAttachment>{{"0", "2", "attachment", 8, "application/octet-stream"},
                                                           {"1", "3", "blob", 9, "application/octet-stream"}}));
}

TEST(DetailFixtures, CharsetsAndBrokenEncodings) {
  auto d = detail_of("mislabelled_charsets.eml");
  EXPECT_EQ(d.text, "Café crème");
  EXPECT_EQ(d.html, "<p>Café crème</p>");
  d = detail_of("broken_base64.eml");
  EXPECT_EQ(d.text, "Hello wor");
  EXPECT_EQ(d.attachments.size(), 1u);
}

TEST(DetailFixtures, LastHeaderCountsAndIds) {
  auto d = detail_of("duplicate_headers.eml");
  EXPECT_EQ(d.summary.subject, "Second subject");
  EXPECT_EQ(d.summary.from, (mail::EmailAddress{"Alerts", "alerts@mail.example.com"}));
  EXPECT_EQ(d.summary.date, "2024-07-02T12:00:00Z");
  EXPECT_EQ(d.message_id_header, "<two@example.org>");
  EXPECT_EQ(d.references, (std::vector<std::string>{"<r1@example.org>", "<r2@example.org>"}));
  EXPECT_EQ(d.summary.thread_key, "r1@example.org");
  // The topmost Authentication-Results header speaks for the receiving server.
  EXPECT_EQ(d.summary.logo_domain, "mail.example.com");
  EXPECT_EQ(d.summary.mail_kind, mail::MailKind::Notification);
}

TEST(DetailFixtures, BodiesAndPreviews) {
  auto d = detail_of("html_only.eml");
  EXPECT_EQ(d.summary.preview, "Hi you Fish & chips");
  EXPECT_EQ(d.summary.mail_kind, mail::MailKind::Newsletter);
  EXPECT_TRUE(d.text && d.text->find("<") == std::string::npos);
  d = detail_of("mixed_text_only.eml");
  EXPECT_TRUE(d.summary.has_attachments);
  EXPECT_TRUE(d.summary.attachment_names.empty());
  EXPECT_TRUE(d.attachments.empty());
}

TEST(DetailFixtures, MessagesWithoutBodies) {
  auto m = parse_message("Subject: x\r\nContent-Type: application/pdf\r\n\r\nJVBER");
  ASSERT_TRUE(m);
  auto d = message_detail_from_parsed(*m, message_summary_from_parsed(*m, "1", "f", false, std::nullopt, "d"));
  EXPECT_FALSE(d.html);
  EXPECT_FALSE(d.text);
  EXPECT_EQ(d.summary.preview, "");
  EXPECT_EQ(d.summary.date, "d");
  EXPECT_EQ(d.attachments.size(), 1u);
  EXPECT_FALSE(parse_message(""));

  auto fetched = detail_from_source(test::mail_fixture("mixed_text_only.eml"), "12", "Archive",
                                    {"\\Seen", "\\Flagged", "$MailFlagBit0", "$MailFlagBit1"});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->summary.id, "12");
  EXPECT_EQ(fetched->summary.folder_id, "Archive");
  EXPECT_FALSE(fetched->summary.unread);
  EXPECT_EQ(fetched->summary.flag_color, mail::FlagColor::Green);
  EXPECT_FALSE(detail_from_source("", "1", "f", {}));
}

// Mail that bends RFC 5322 and RFC 2045 opens with its text: no header
// block, a header block that runs into the body, a Content-Type without a
// subtype (read as text/plain, RFC 2045 section 5.2).
TEST(DetailFixtures, MessagesThatBendTheHeaderRules) {
  struct Case {
    const char* fixture;
    const char* subject;
    std::optional<std::string> from;
    const char* text;
  } cases[] = {
      {"no_header_block.eml", "", std::nullopt,
       "Shopping list for Saturday\nmilk, eggs, rye bread\nand flowers for Ines\n"},
      {"header_runs_into_body.eml", "Lunch on Friday", "mira@example.org",
       "Are we still on for lunch?\nThe place by the river, at noon.\n"},
      {"content_type_without_subtype.eml", "Nightly report", "gateway@example.org", "All 14 jobs finished.\n"},
      {"content_type_text_charset_without_subtype.eml", "Nachtbericht", "gateway@example.org",
       "Alle Aufträge sind fertig. Grüße\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto d = detail_from_source(test::mail_fixture(c.fixture), "1", "INBOX", {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->summary.subject, c.subject);
    EXPECT_EQ(d->summary.from ? std::optional<std::string>(d->summary.from->email) : std::nullopt, c.from);
    EXPECT_EQ(d->text, c.text);
    // Plain text is shown as plain text: no HTML stands in for it.
    EXPECT_FALSE(d->html);
    EXPECT_TRUE(d->attachments.empty());
    EXPECT_FALSE(d->summary.has_attachments);
    EXPECT_FALSE(d->summary.preview.empty());
  }
  // Headers that continue after a stray line are body text, not lost.
  auto d = detail_from_source("Subject: a\r\nplain line\r\nX-Not: header\r\n\r\nlast\r\n", "1", "f", {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, "plain line\r\nX-Not: header\r\n\r\nlast\r\n");
  // Bytes that the parser refuses as they stand open as a body.
  for (const char* source : {"From ", " indented first line\r\n", "From x\n folded: y\nbody\n"}) {
    d = detail_from_source(source, "1", "f", {});
    ASSERT_TRUE(d) << source;
    EXPECT_TRUE(d->text) << source;
  }
  // A type other than text without a subtype stays an attachment.
  d = detail_from_source("Subject: b\r\nContent-Type: application; name=x.bin\r\n\r\nxyz", "1", "f", {});
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->text);
  EXPECT_EQ(d->attachments, (std::vector<MessageAttachment>{{"0", "1", "attachment", 3, "application/octet-stream"}}));
}

TEST(DetailFixtures, ContentTypesReadAsPlainText) {
  struct Case {
    const char* raw;
    std::optional<std::string> read_as;
  } cases[] = {
      {" text", "text/plain"},
      {" TEXT ; charset=utf-8", "text/plain; charset=utf-8"},
      {" text/ ; format=flowed", "text/plain; format=flowed"},
      {" (old gateway) text", "text/plain"},
      {" ; charset=koi8-r", "text/plain; charset=koi8-r"},
      {"", "text/plain"},
      {" text/plain; charset=utf-8", std::nullopt},
      {" text/html", std::nullopt},
      {" application", std::nullopt},
      {" image; name=a.png", std::nullopt},
      // An unclosed comment, also one that ends in a backslash: read to its end.
      {" (text/", "text/plain"},
      {"(text/\\", "text/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(subtype_less_text_type(c.raw), c.read_as) << c.raw;
}

// Mailers split long non-Latin subjects and names into several "B" words,
// each padded; none of the text may go missing.
TEST(DetailFixtures, RunsOfBase64EncodedWords) {
  struct Case {
    const char* subject;
    const char* decoded;
  } cases[] = {
      {"=?utf-8?b?zpXPgc6zzrHPg8+Ezq7Pgc65zr8gz4PPhM63zr0gzpHOuM6uzr3OsSA=?=\r\n "
       "=?utf-8?b?z4TOv869IM6czqzPgc+EzrnOvw==?=",
       "Εργαστήριο στην Αθήνα τον Μάρτιο"},
      {"Re: =?UTF-8?B?0JTQvtC60LvQsNC0?= =?utf-8?b?INCy?=", "Re: Доклад в"},
      // A character split between two words still joins.
      {"=?utf-8?b?zg==?= =?utf-8?b?kQ==?=", "Α"},
      // Different charsets, a Q word, or text between the words: no run.
      {"=?utf-8?b?zpE=?= =?iso-8859-7?b?wQ==?=", "ΑΑ"},
      {"=?utf-8?b?zpE=?= =?utf-8?q?=CE=91?=", "ΑΑ"},
      {"=?utf-8?b?zpE=?= and =?utf-8?b?zpE=?=", "Α and Α"},
      {"plain =? text", "plain =? text"},
  };
  for (const auto& c : cases) {
    auto m = parse_message(std::string("Subject: ") + c.subject + "\r\n\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject(), c.decoded) << c.subject;
  }
  auto m = parse_message("From: =?utf-8?b?0JTQvNC40YLRgNC40Lkg?= =?utf-8?b?0JLQvtC70LrQvtCy?= <d@example.org>\r\n\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->addresses("From").at(0).name, "Дмитрий Волков");
}

TEST(DetailFixtures, HeaderBlockEnds) {
  struct Case {
    const char* bytes;
    size_t end;
    bool terminated;
  } cases[] = {
      {"Subject: a\r\n\r\nbody", 14, true},
      {"Subject: a\r\n", 12, true},
      {"", 0, true},
      {"just text\r\n", 0, false},
      {"Subject: a\nwrapped\n", 11, false},
      {"Subject: a\r\n folded\r\nbody line\r\n", 21, false},
      {" indented first\r\n", 0, false},
      {"From someone Sat Jan  3 01:05:34 1996\nSubject: a\n\nb", 50, true},
      {"Subject : obsolete space\r\n\r\n", 28, true},
  };
  for (const auto& c : cases) {
    auto b = find_header_block(c.bytes);
    EXPECT_EQ(b.end, c.end) << c.bytes;
    EXPECT_EQ(b.terminated, c.terminated) << c.bytes;
  }
  EXPECT_EQ(find_header_block("a: b\nc").line_break, "\n");
  EXPECT_EQ(find_header_block("a: b\r\nc").line_break, "\r\n");
}

// The raw (still transfer-encoded) bytes of a section, as BODY.PEEK[n.m]
// returns them.
std::string section_bytes(const ParsedMessage& m, const std::vector<uint32_t>& path) {
  GMimeObject* obj = m.root().object();
  for (uint32_t n : path) {
    if (GMIME_IS_MULTIPART(obj))
      obj = g_mime_multipart_get_part(GMIME_MULTIPART(obj), static_cast<int>(n - 1));
    else if (n != 1)
      return {};
  }
  if (!GMIME_IS_PART(obj)) return {};
  GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(obj));
  GMimeStream* src = g_mime_data_wrapper_get_stream(w);
  g_mime_stream_reset(src);
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_stream_write_to_stream(src, mem);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out(reinterpret_cast<const char*>(arr->data), arr->len);
  g_object_unref(mem);
  return out;
}

// The list summary of a message as the IMAP listing builds it: the
// BODYSTRUCTURE and header section the server reports, and the first bytes
// of the preview part.
mail::MessageSummary list_summary(const std::string& raw, const std::string& header, const std::string& structure) {
  mail::FetchItem item;
  item.seq = 1;
  item.uid = 1;
  item.body_structure = test::parse_bodystructure(structure);
  item.header = header;
  mail::PreviewContext ctx;
  ctx.folder_id = "INBOX";
  if (auto part = preview::choose_preview_part(*item.body_structure)) {
    auto m = parse_message(raw);
    // Dovecot counts everything up to the first empty line as the header
    // section: a message without one has an empty body section.
    ctx.bytes[1] = header.size() >= raw.size()
                       ? std::string()
                       : section_bytes(*m, part->path).substr(0, preview::preview_byte_count(*part));
    ctx.parts[1] = *part;
  }
  return preview::imap_summary_from_fetch(item, ctx)->second;
}

}  // namespace

// Checks a list summary against the detail of the same message. Where the
// two roads differ by design: the list does not count named images inside
// multipart/related, which the reader lists. Both name a part by one rule,
// so every name the list shows finds its part in the reader. The list
// preview follows the charset label exactly (and a base64 error empties it);
// the reader repairs a UTF-8 body labelled US-ASCII and skips bad base64.
void expect_list_agrees_with_detail(const std::string& name, const std::string& raw, const std::string& header,
                                    const std::string& structure) {
  SCOPED_TRACE(name);
  auto list = list_summary(raw, header, structure);
  auto m = parse_message(raw);
  ASSERT_TRUE(m);
  auto detail =
      message_detail_from_parsed(*m, message_summary_from_parsed(*m, "1", "INBOX", true, std::nullopt, std::nullopt));
  const auto& full = detail.summary;
  EXPECT_EQ(list.from, full.from);
  EXPECT_EQ(list.to, full.to);
  EXPECT_EQ(list.subject, full.subject);
  EXPECT_EQ(list.date, full.date);
  EXPECT_EQ(list.thread_key, full.thread_key);
  EXPECT_EQ(list.mail_kind, full.mail_kind);
  EXPECT_EQ(list.mail_kind_reason, full.mail_kind_reason);
  EXPECT_EQ(list.logo_domain, full.logo_domain);
  auto e = test::list_expectations().find(name);
  ASSERT_NE(e, test::list_expectations().end());
  EXPECT_EQ(list.has_attachments, e->second.list_has);
  EXPECT_EQ(list.attachment_names, e->second.list_names);
  if (e->second.same_preview)
    EXPECT_EQ(list.preview, full.preview);
  else
    EXPECT_NE(list.preview, full.preview);
  // The reader lists at least what the list names, and never contradicts a
  // list that shows attachments.
  EXPECT_GE(detail.attachments.size(), list.attachment_names.size());
  std::vector<std::string> reader_names;
  for (const auto& a : detail.attachments) reader_names.push_back(a.name);
  for (const auto& chip : list.attachment_names)
    EXPECT_NE(std::find(reader_names.begin(), reader_names.end(), chip), reader_names.end()) << chip;
  if (list.has_attachments) {
    EXPECT_TRUE(full.has_attachments);
  }
}

namespace {

TEST(DetailFixtures, ListSummaryAgreesWithDetail) {
  auto structures = test::dovecot_bodystructures();
  EXPECT_EQ(structures.size(), 17u);
  for (const auto& [name, structure] : structures) {
    std::string raw = test::mail_fixture(name);
    expect_list_agrees_with_detail(name, raw, test::header_section(raw), structure);
  }
}

}  // namespace
}  // namespace qv::mime

namespace qv::mime {
namespace {

TEST(DetailFixtures, DeeplyNestedMultipartsAreWalkedWithoutRecursion) {
  std::string m = "Subject: deep\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
  const int depth = 20000;
  for (int i = 0; i < depth; ++i)
    m += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) +
         "\r\n\r\n";
  m += "--b" + std::to_string(depth) + "\r\nContent-Type: application/pdf; name=\"x.pdf\"\r\n\r\nJVBE\r\n";
  auto parsed = parse_message(m);
  ASSERT_TRUE(parsed);
  auto d = message_detail_from_parsed(
      *parsed, message_summary_from_parsed(*parsed, "1", "f", false, std::nullopt, std::nullopt));
  EXPECT_TRUE(d.summary.has_attachments);
}

}  // namespace
}  // namespace qv::mime
