// A header block of plain fields is read without GMime's object tree; its
// header lookups must answer what GMime's own header list of the message
// answers, for every shape of block, and the parts must be the same once
// asked for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/util/text.hpp"
#include "mime/header_block.hpp"
#include "mime/message.hpp"
#include "support/gmime_reader.hpp"

namespace qv::mime {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The message's header fields as GMime lists them (raw values, the final
// line break removed as ParsedMessage::header removes it).
Fields gmime_fields(const std::string& bytes) {
  auto parsed = test::gmime_parse(bytes);
  Fields out;
  if (!parsed->message) return out;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(parsed->message));
  for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    std::string v = g_mime_header_get_raw_value(h) ? g_mime_header_get_raw_value(h) : "";
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    out.emplace_back(g_mime_header_get_name(h), std::move(v));
  }
  return out;
}

// What ParsedMessage answers for each name GMime lists, and for names it
// must not list. (A block that runs into its body is repaired before GMime
// sees it, so only blocks handed over as they stand compare.)
void expect_same_fields(const std::string& bytes) {
  if (!find_header_block(bytes).terminated) return;
  auto msg = parse_message(bytes);
  ASSERT_TRUE(msg) << bytes;
  const Fields want = gmime_fields(bytes);
  for (const auto& [name, value] : want) {
    std::vector<std::string> all;
    for (const auto& [n, v] : want)
      if (text::iequals_ascii(n, name)) all.push_back(v);
    EXPECT_EQ(msg->headers(name), all) << name << " in: " << bytes;
    EXPECT_EQ(msg->header(name), all.back()) << name << " in: " << bytes;
  }
  for (const char* name : {"Content-Type", "content-transfer-encoding", "Content-", "Subject", "X-Absent"}) {
    bool listed = false;
    for (const auto& [n, v] : want) listed = listed || text::iequals_ascii(n, name);
    if (!listed) {
      EXPECT_FALSE(msg->header(name)) << name << " in: " << bytes;
    }
  }
}

TEST(HeaderFields, LookupsMatchGMimeHeaderList) {
  const std::string cases[] = {
      "From: a@b\r\nSubject:  hi\r\n there\r\nContent-Type: text/plain\r\n\r\n",
      "From: a@b\nSubject:hi\n\tthere\nX-A:\n\nbody",
      "Subject: x\r\nTo: y\r\n",
      "Subject: x",
      "Subject:",
      "Subject: a\r\n \r\nTo: b\r\n\r\n",
      "Subject: a\r\n  \r\n\r\n",
      "Subject: a \r\n\r\n",
      "X: a\r\nX: b\r\nx: c\r\n\r\n",
      "Subject:\r\n x\r\n\r\n",
      "Subject: \xc3\xa9t\xe9\r\nTo: y\r\n\r\n",
      // Content-* fields are the MIME part's, whatever their letter case.
      "content-type: text/plain\r\nContent-Foo: x\r\nContentx: y\r\nContent-: z\r\nCONTENT-ID: <a>\r\nSubject: "
      "s\r\n\r\n",
      "Content-Type: multipart/mixed; boundary=x\r\nMIME-Version: 1.0\r\nSubject: s\r\n\r\n--x\r\n\r\nhi\r\n--x--\r\n",
      "Content-Type: text/html\r\n\tcharset=utf-8\r\nSubject: s\r\n\r\n<p>",
      // Shapes read by GMime itself: a name with white space before the
      // colon, a bare CR, a NUL, an mbox separator.
      "Subject : x\r\nTo: y\r\n\r\n",
      "Subject: x\rz\r\nTo: y\r\n\r\n",
      std::string("Subject: a\0b\r\nTo: c\r\n\r\n", 22),
      "From somebody\r\nSubject: s\r\n\r\n",
      "Subject: " + std::string(5000, 'x') + "\r\n" + std::string(2000, 'Y') + ": v\r\n\r\n",
  };
  for (const auto& c : cases) expect_same_fields(c);
}

TEST(HeaderFields, GeneratedBlocksMatchGMime) {
  // Every sequence of three lines from a small alphabet of line shapes,
  // with either line break, then an empty line and a body.
  const std::vector<std::string> lines = {"Subject: one",
                                          "To: A <a@b.c>",
                                          " folded",
                                          "\tfolded tab",
                                          "Content-Type: text/plain",
                                          "X:",
                                          "Bad Name: v",
                                          "From: \"Q\" <q@r.s>",
                                          "noncolon",
                                          ""};
  size_t checked = 0;
  for (const char* br : {"\r\n", "\n"})
    for (const auto& a : lines)
      for (const auto& b : lines)
        for (const auto& c : lines) {
          std::string bytes = a + br + b + br + c + br + br + "body" + br;
          expect_same_fields(bytes);
          ++checked;
        }
  EXPECT_EQ(checked, 2000u);
}

TEST(HeaderFields, PartsAndBodiesAreGMimes) {
  const std::string bytes =
      "From: a@b\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n--b\r\nContent-Type: text/html\r\n\r\n"
      "<p>html</p>\r\n--b--\r\n";
  auto msg = parse_message(bytes);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->subject(), "s");
  EXPECT_EQ(msg->text_body(), "plain");
  ASSERT_EQ(msg->parts().size(), 3u);
  EXPECT_EQ(msg->root().mime_type(), "multipart/alternative");
  EXPECT_TRUE(msg->attachments().empty());
  // A moved message keeps its fields and its parse.
  ParsedMessage moved = std::move(*msg);
  EXPECT_EQ(moved.header("From"), " a@b");
  EXPECT_EQ(moved.bodies().html, "<p>html</p>");

  // A header section alone: one empty text part, as GMime gives it.
  auto section = parse_message("Subject: s\r\nContent-Type: text/html\r\n\r\n");
  ASSERT_TRUE(section);
  ASSERT_EQ(section->parts().size(), 1u);
  EXPECT_EQ(section->root().mime_type(), "text/html");
  EXPECT_FALSE(parse_message(""));
}

}  // namespace
}  // namespace qv::mime

namespace qv::mime {
namespace {

// A Subject longer than anyone reads is read from its first bytes; the
// rest of the message, and where each of its bytes lies, stay as they are.
TEST(HeaderFields, AnOverlongSubjectIsReadFromItsFirstBytes) {
  std::string folded;
  while (folded.size() < 3 * kDecodedSubjectBytes) folded += "=?a?B?x word\r\n ";
  const struct {
    const char* name;
    std::string subject;
    bool whole;
  } cases[] = {
      {"an ordinary subject", "Lunch =?utf-8?B?Y2Fmw6k=?= today", true},
      {"a folded subject three times the limit", folded + "end", false},
      {"one line three times the limit", std::string(3 * kDecodedSubjectBytes, 'a'), false},
  };
  for (const auto& c : cases) {
    for (bool in_place : {false, true}) {
      std::string source = "From: s@example.org\r\nSubject: " + c.subject + "\r\nTo: t@example.org\r\n\r\n" +
                           std::string(70000, 'b') + "\r\n";
      auto m = in_place ? parse_message_in_place(std::string(source)) : parse_message(source);
      ASSERT_TRUE(m) << c.name;
      const std::string subject = m->subject().value_or("");
      if (c.whole)
        EXPECT_EQ(subject, "Lunch caf\u00e9 today") << c.name;
      else
        EXPECT_LE(subject.size(), kDecodedSubjectBytes) << c.name;
      EXPECT_EQ(subject.substr(0, 3), c.subject.substr(0, 3)) << c.name;
      EXPECT_EQ(m->addresses("To").size(), 1u) << c.name;
      EXPECT_EQ(m->text_body().value_or(""), std::string(70000, 'b') + "\r\n") << c.name << in_place;
    }
  }
}

}  // namespace
}  // namespace qv::mime
