// What the reader is handed for each shape of body: a plain-text message
// reaches it as text only, so that it is drawn as the text it is (spacing,
// indentation and quote levels kept) rather than as HTML made from it.
#include <gtest/gtest.h>

#include "preview/detail.hpp"

namespace qv::mime {
namespace {

const std::string kHead =
    "From: Sender <s@example.org>\r\nTo: Alice <alice@example.test>\r\nSubject: Stock\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";

const std::string kTable = "Name    Qty\r\nApples   12\r\n    indented(code);\r\n> quoted\r\n>> twice\r\n";

TEST(PlainTextBody, EachShapeOfBodyReachesTheReaderAsItIs) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<std::string> html;
    std::optional<std::string> text;
  } cases[] = {
      {"plain text alone", kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + kTable, std::nullopt, kTable},
      {"plain text beside an attachment",
       kHead + "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n" + kTable +
           "--m\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n%PDF\r\n--m--\r\n",
       std::nullopt, kTable.substr(0, kTable.size() - 2)},
      {"no Content-Type at all", kHead + "\r\nName    Qty\r\n", std::nullopt, "Name    Qty\r\n"},
      {"HTML alone keeps its HTML", kHead + "Content-Type: text/html\r\n\r\n<p>Hi</p>\r\n", "<p>Hi</p>\r\n", "Hi"},
      {"both bodies",
       kHead + "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain\r\n\r\nHi\r\n"
               "--a\r\nContent-Type: text/html\r\n\r\n<p>Hi</p>\r\n--a--\r\n",
       "<p>Hi</p>", "Hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = detail_from_source(c.source, "1", "INBOX", {});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->html, c.html);
    EXPECT_EQ(d->text, c.text);
    // The list's preview is the text's, as before.
    auto m = parse_message(c.source);
    ASSERT_TRUE(m);
    EXPECT_EQ(d->summary.preview, mime_preview_text(*m));
  }
}

}  // namespace
}  // namespace qv::mime
