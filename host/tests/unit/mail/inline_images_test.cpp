// Inline images of a message detail: "cid:" references become data URLs of
// the part with that Content-ID, and only of that part.
#include <gtest/gtest.h>

#include "base/util/base64.hpp"
#include "preview/detail.hpp"
#include "support/mail_fixtures.hpp"

namespace qv::mime {
namespace {

std::string run_of(std::string_view piece, size_t times) {
  std::string s;
  for (size_t k = 0; k < times; ++k) s += piece;
  return s;
}

std::string html_of(const std::string& source, mail::DetailUse use = mail::DetailUse::reading) {
  auto m = parse_message(source);
  if (!m) throw std::runtime_error("unparsable");
  auto d = message_detail_from_parsed(*m, message_summary_from_parsed(*m, "1", "INBOX", false, std::nullopt, {}), use);
  return d.html.value_or("");
}

TEST(InlineImages, OnlyTheReferencedPartReplacesItsReference) {
  const std::string a = "data:image/png;base64," + base64_encode("A-bytes");
  const std::string b = "data:image/png;base64," + base64_encode("B-bytes");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> images;
    std::string want;
  } cases[] = {
      {"two images, each in its place",
       {{"<a@x>", "A-bytes"}, {"<b@x>", "B-bytes"}},
       "<img src=\"" + a + "\"><img src=\"" + b + "\">"},
      // An empty id would otherwise turn every reference into this one image.
      {"an empty Content-ID before the real ones",
       {{"<>", "E-bytes"}, {"<a@x>", "A-bytes"}, {"<b@x>", "B-bytes"}},
       "<img src=\"" + a + "\"><img src=\"" + b + "\">"},
      {"only an empty Content-ID", {{"<>", "E-bytes"}}, "<img src=\"cid:a@x\"><img src=\"cid:b@x\">"},
  };
  for (const auto& c : cases) {
    const std::string got = html_of(test::related_message("<img src=\"cid:a@x\"><img src=\"cid:b@x\">", c.images));
    EXPECT_NE(got.find(c.want), std::string::npos) << c.name << ": " << got;
    EXPECT_EQ(got.find(base64_encode("E-bytes")), std::string::npos) << c.name;
  }
}

// A reference names the whole Content-ID: the part "<img1>" leaves
// "cid:img10" to the part "<img10>", whichever comes first.
TEST(InlineImages, AReferenceNamesTheWholeContentId) {
  const std::string one = "data:image/png;base64," + base64_encode("1-bytes");
  const std::string ten = "data:image/png;base64," + base64_encode("10-bytes");
  const struct {
    const char* name;
    std::string html;
    std::vector<std::pair<std::string, std::string>> images;
    std::string want;
  } cases[] = {
      {"the shorter id's part first",
       "<img src=\"cid:img10\"><img src=\"cid:img1\">",
       {{"<img1>", "1-bytes"}, {"<img10>", "10-bytes"}},
       "<img src=\"" + ten + "\"><img src=\"" + one + "\">"},
      {"the longer id's part first",
       "<img src=\"cid:img10\"><img src=\"cid:img1\">",
       {{"<img10>", "10-bytes"}, {"<img1>", "1-bytes"}},
       "<img src=\"" + ten + "\"><img src=\"" + one + "\">"},
      {"no part for the longer id",
       "<img src='cid:img10'><img src='cid:img1'>",
       {{"<img1>", "1-bytes"}},
       "<img src='cid:img10'><img src='" + one + "'>"},
      {"unquoted, CSS url() and the end",
       "<img src=cid:img1><p style=\"background:url(cid:img1)\">cid:img1",
       {{"<img1>", "1-bytes"}},
       "<img src=" + one + "><p style=\"background:url(" + one + ")\">" + one},
      {"white space ends a reference",
       "<img src=\" cid:img1 \"><img src=\"cid:img1.png\">",
       {{"<img1>", "1-bytes"}},
       "<img src=\" " + one + " \"><img src=\"cid:img1.png\">"},
  };
  for (const auto& c : cases) {
    const std::string got = html_of(test::related_message(c.html, c.images));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

size_t count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Every part's first reference shows it; further references to a part
// already shown add at most the larger of 2 MiB and twice the first
// copies' size, and past that stay references: one image named hundreds
// of times no longer makes the HTML hundreds of times the message.
TEST(InlineImages, RepeatedReferencesAddABoundedAmount) {
  const std::string small(100, 's'), large(300 << 10, 'l');  // base64: 136 B and 400 KiB
  const struct {
    const char* name;
    std::string html;
    std::vector<std::pair<std::string, std::string>> images;
    size_t shown_small, shown_large, left;
  } cases[] = {
      {"a small image named a thousand times, all shown",
       run_of("<img src=\"cid:s\">", 1000),
       {{"<s>", small}},
       1000,
       0,
       0},
      {"a large image named twenty times, six shown", run_of("<img src=\"cid:l\">", 20), {{"<l>", large}}, 0, 6, 14},
      {"an image named first after the limit is still shown",
       run_of("<img src=\"cid:l\">", 20) + "<img src=\"cid:s\">",
       {{"<l>", large}, {"<s>", small}},
       1,
       6,
       14},
  };
  for (const auto& c : cases) {
    const std::string got = html_of(test::related_message(c.html, c.images));
    EXPECT_EQ(count(got, "data:image/png;base64," + base64_encode(small) + "\""), c.shown_small) << c.name;
    EXPECT_EQ(count(got, "data:image/png;base64," + base64_encode(large) + "\""), c.shown_large) << c.name;
    EXPECT_EQ(count(got, "cid:"), c.left) << c.name;
  }
}

// A draft reopened for editing is saved again from its editor: every
// reference shows its picture there, however large and however often, or
// the pictures past the reader's bound would be lost at the next save. The
// reader keeps its bound.
TEST(InlineImages, ADraftForEditingShowsEveryPicture) {
  const std::string small(100, 's'), large(300 << 10, 'l');
  const struct {
    const char* name;
    std::string html;
    std::vector<std::pair<std::string, std::string>> images;
    mail::DetailUse use;
    size_t shown_small, shown_large, left;
  } cases[] = {
      {"a small picture used once, reading",
       "<img src=\"cid:s\">",
       {{"<s>", small}},
       mail::DetailUse::reading,
       1,
       0,
       0},
      {"a small picture used once, editing",
       "<img src=\"cid:s\">",
       {{"<s>", small}},
       mail::DetailUse::editing,
       1,
       0,
       0},
      {"a large picture used once, editing",
       "<img src=\"cid:l\">",
       {{"<l>", large}},
       mail::DetailUse::editing,
       0,
       1,
       0},
      {"a large picture used twelve times, reading",
       run_of("<img src=\"cid:l\">", 12),
       {{"<l>", large}},
       mail::DetailUse::reading,
       0,
       6,
       6},
      {"a large picture used twelve times, editing",
       run_of("<img src=\"cid:l\">", 12),
       {{"<l>", large}},
       mail::DetailUse::editing,
       0,
       12,
       0},
      {"both, many times, in CSS too, editing",
       run_of("<img src=\"cid:l\"><p style=\"background:url(cid:s)\">", 20),
       {{"<l>", large}, {"<s>", small}},
       mail::DetailUse::editing,
       20,
       20,
       0},
  };
  for (const auto& c : cases) {
    const std::string got = html_of(test::related_message(c.html, c.images), c.use);
    EXPECT_EQ(count(got, "data:image/png;base64," + base64_encode(small)), c.shown_small) << c.name;
    EXPECT_EQ(count(got, "data:image/png;base64," + base64_encode(large) + "\""), c.shown_large) << c.name;
    EXPECT_EQ(count(got, "cid:"), c.left) << c.name;
  }
}

}  // namespace
}  // namespace qv::mime

namespace qv::mime {
namespace {

// Which parts the reader lists (and a forward carries): a part with a
// Content-ID and no name is left out only when the shown HTML body shows it
// by a "cid:" reference; one that no body shows is an attachment the
// person must be able to reach. The list row's names follow the same rule.
TEST(InlineImages, APartNoBodyShowsIsListed) {
  const std::string png = base64_encode("\x89PNG\r\n\x1a\nIMG");
  const std::string pdf = base64_encode("%PDF-1.4 budget");
  auto message = [&](const std::string& body, const std::string& parts) {
    return "From: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" +
           body + "\r\n" + parts + "--m--\r\n";
  };
  const std::string html_referencing_logo =
      "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hi</p><img src=\"cid:logo@x\">";
  const std::string logo =
      "--m\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" + png +
      "\r\n";
  const std::string unnamed_pdf =
      "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment\r\nContent-ID: <budget@x>\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      pdf + "\r\n";
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> listed;  // names, in order
  } cases[] = {
      {"a referenced picture stays in the body", message(html_referencing_logo, logo), {}},
      {"an unreferenced PDF with a Content-ID is listed beside it",
       message(html_referencing_logo, logo + unnamed_pdf),
       {"attachment"}},
      {"a Content-ID part under a plain-text body is listed",
       message("Content-Type: text/plain\r\n\r\nHi", logo),
       {"attachment"}},
      {"a reference to another id shows nothing of it",
       message("Content-Type: text/html\r\n\r\n<img src=\"cid:logo@x.png\">", logo),
       {"attachment"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_message(c.source);
    ASSERT_TRUE(m);
    auto d = message_detail_from_parsed(*m, message_summary_from_parsed(*m, "1", "INBOX", false, std::nullopt, {}));
    std::vector<std::string> names;
    for (const auto& a : d.attachments) names.push_back(a.name);
    EXPECT_EQ(names, c.listed);
    EXPECT_EQ(d.summary.attachment_names, c.listed);
    EXPECT_EQ(list_attachments(*m).size(), c.listed.size());
    auto same = message_detail_with_summary(*m, "1", "INBOX", false, std::nullopt, std::nullopt);
    EXPECT_EQ(same.attachments.size(), c.listed.size());
    EXPECT_EQ(same.summary.attachment_names, c.listed);
  }
}

}  // namespace
}  // namespace qv::mime
