// The reader's detail built in one go from a message parsed in place (the
// HTML body handed over in the source's buffer when its bytes stand as they
// are) must equal the detail built the long way from a copied parse.
#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "preview/detail.hpp"

namespace qv::mime {
namespace {

// Several To addresses, a Cc, an encoded-word Subject, a Date, a Message-ID and References give
// the summary many fields on which both paths must agree.
const std::string kHead =
    "From: Sender <s@example.org>\r\nTo: Alice <alice@example.test>, Bob <bob@example.test>\r\n"
    "Cc: Carol <carol@example.test>\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <m1@example.org>\r\n"
    "References: <r0@example.org> <r1@example.org>\r\nMIME-Version: 1.0\r\n";

// About 100 KB of lines, so that the source is parsed in place.
std::string lines(std::string_view line) {
  std::string out;
  // The loop adds whole lines until the total reaches 100,000 bytes, so the result may run one
  // line over; each line stays complete markup.
  while (out.size() < 100'000) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// With cte empty, no Content-Transfer-Encoding field is written, and the body is taken as it
// stands.
std::string html_only(std::string_view charset, std::string_view body, std::string_view cte = "") {
  std::string m = kHead + "Content-Type: text/html; charset=" + std::string(charset) + "\r\n";
  if (!cte.empty()) m += "Content-Transfer-Encoding: " + std::string(cte) + "\r\n";
  return m + "\r\n" + std::string(body);
}

// The html passed in must end in CR LF, because the closing "--b--" follows it directly and has to
// start a line.
std::string alternative(std::string_view html) {
  return kHead + "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n" +
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello  Alice,\r\n\r\nthe plain part.\r\n--b\r\n" +
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + std::string(html) + "--b--\r\n";
}

// The HTML part comes first, so the bytes after it in the source belong to a base64 PDF and a
// named text part.
std::string mixed_with_attachments(std::string_view html) {
  return kHead + "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" +
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + std::string(html) + "--m\r\n" +
         "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode("%PDF-1.4 not much") + "\r\n--m\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\n" +
         "notes\r\n--m--\r\n";
}

// The img reference is appended after the HTML, and the PNG part carries the matching Content-ID.
std::string related_image(std::string_view html) {
  return kHead + "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n" +
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + std::string(html) + "<img src=\"cid:pic@x\">\r\n--r\r\n" +
         "Content-Type: image/png\r\nContent-ID: <pic@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode("\x89PNG fake") + "\r\n--r--\r\n";
}

// The reference result: a copied parse, then summary and detail built in separate steps. It takes
// the same "7", INBOX, true, Red and nullopt as the combined calls below, so the details can be
// compared whole.
mail::MessageDetail long_way(std::string_view source) {
  auto m = parse_message(source);
  if (!m) throw std::runtime_error("unparsable");
  auto summary = message_summary_from_parsed(*m, "7", "INBOX", true, mail::FlagColor::Red, std::nullopt);
  return message_detail_from_parsed(*m, std::move(summary));
}

TEST(DetailHandOver, EqualsTheDetailOfACopiedParse) {
  const std::string html = lines("<p>Hello &amp; welcome, <b>Alice</b> \xE2\x80\x94 caf\xC3\xA9</p>");
  const std::string ascii_html = lines("<div>plain ascii</div>");
  const struct {
    const char* name;
    std::string source;
    // True only where the HTML part is neither transfer-encoded nor decoded. UTF-8 bytes stand
    // even under a Latin-1 label, while real Latin-1 bytes, ill-formed UTF-8, base64 and
    // quoted-printable do not. A plain-text message has no HTML body, and the small message is too
    // short to be parsed in place.
    bool stands;  // the HTML body's bytes are handed over as they lie
  } cases[] = {
      {"alternative, UTF-8 HTML", alternative(html), true},
      {"HTML only", html_only("utf-8", html), true},
      {"HTML only, no charset", kHead + "Content-Type: text/html\r\n\r\n" + html, true},
      {"HTML with attachments after it", mixed_with_attachments(html), true},
      {"UTF-8 bytes under a Latin-1 label", html_only("iso-8859-1", html), true},
      {"ASCII under a US-ASCII label is decoded", html_only("us-ascii", ascii_html), false},
      {"Latin-1 bytes under a Latin-1 label", html_only("iso-8859-1", lines("<p>caf\xE9</p>")), false},
      {"ill-formed bytes under a UTF-8 label", html_only("utf-8", lines("<p>caf\xE9</p>")), false},
      {"base64 HTML", html_only("utf-8", base64_encode(html), "base64"), false},
      {"quoted-printable HTML", html_only("utf-8", lines("<p>a=3Db</p>"), "quoted-printable"), false},
      {"inline image by cid", related_image(html), true},
      {"plain text only", kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + lines("a <b> & c"), false},
      {"small message", alternative("<p>short</p>\r\n"), false},
  };
  for (const auto& c : cases) {
    const auto want = long_way(c.source);
    // The in-place parse takes ownership of its own copy of the source.
    auto in_place = parse_message_in_place(std::string(c.source));
    ASSERT_TRUE(in_place) << c.name;
    EXPECT_EQ(in_place->html_body_in_source().has_value(), c.stands) << c.name;
    // The parse is moved into the combined call, so in_place must not be used after this.
    auto got =
        message_detail_with_summary(std::move(*in_place), "7", "INBOX", true, mail::FlagColor::Red, std::nullopt);
    EXPECT_EQ(got, want) << c.name;
    // The copied parse gives the same through the combined call as well.
    auto copied = parse_message(c.source);
    // The copied parse goes in by reference, so both overloads of the combined call are held to
    // the same detail.
    EXPECT_EQ(message_detail_with_summary(*copied, "7", "INBOX", true, mail::FlagColor::Red, std::nullopt), want)
        << c.name;
  }
}

// bodies() must give the same text and html as the separate calls for HTML only, text only, both,
// and neither (a PDF body).
TEST(DetailHandOver, BodiesMatchTheSingleBodyCalls) {
  for (const std::string& source :
       {html_only("utf-8", "<p>only <i>HTML</i></p>"), kHead + "Content-Type: text/plain\r\n\r\nonly text\r\n",
        alternative("<p>both</p>\r\n"), kHead + "Content-Type: application/pdf\r\n\r\n%PDF\r\n"}) {
    auto m = parse_message(source);
    ASSERT_TRUE(m);
    auto b = m->bodies();
    EXPECT_EQ(b.text, m->text_body()) << source;
    EXPECT_EQ(b.html, m->html_body()) << source;
  }
}

}  // namespace
}  // namespace qv::mime
