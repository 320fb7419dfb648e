/*
 * Checks extract_inline_images, which takes HTML, an id prefix and a domain and returns the
 * rewritten HTML together with the images it took out, each with a content id, a media type and
 * decoded bytes. Two row tables feed the same call and compare the HTML and the image count. In
 * the first table, a "data:" image source in an img tag becomes a "cid:" reference, and everything
 * else stays as written. In the second, an img whose source already names "cid:" is dropped whole.
 * The last test checks that distinct images get numbered ids.
 */
#include "message/inline_images.hpp"

#include <gtest/gtest.h>

#include "base/util/base64.hpp"

namespace qv::message {
namespace {

// The eight-byte PNG file signature followed by some text. The explicit length takes exactly those
// eight bytes, and any decoded image must match this string byte for byte.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
// The PNG above as a pasted image would hold it: a base64 "data:" URL.
const std::string kPngUrl = "data:image/png;base64," + base64_encode(kPng);

// One case: the input HTML, the HTML expected back, and how many image parts should come out.
struct Row {
  const char* name;
  std::string html;
  std::string want_html;
  size_t images;
};

TEST(InlineImages, DataImagesBecomeCidReferences) {
  const Row rows[] = {
      {"an image pasted into a line", "<div>see <img src=\"" + kPngUrl + "\"> here</div>",
       "<div>see <img src=\"cid:p1@h.test\"> here</div>", 1},
      {"the same image twice is one part", "<img src=\"" + kPngUrl + "\"><img alt=x src='" + kPngUrl + "'>",
       "<img src=\"cid:p1@h.test\"><img alt=x src='cid:p1@h.test'>", 1},
      {"an unquoted value, upper case names", "<IMG SRC=" + kPngUrl + " width=2>", "<IMG SRC=cid:p1@h.test width=2>",
       1},
      {"a web image stays", "<img src=\"https://x.test/a.png\">", "<img src=\"https://x.test/a.png\">", 0},
      {"a data URL that is no image stays", "<img src=\"data:text/html;base64,PGI+\">",
       "<img src=\"data:text/html;base64,PGI+\">", 0},
      {"a data URL that does not decode stays", "<img src=\"data:image/png;base64,@@\">",
       "<img src=\"data:image/png;base64,@@\">", 0},
      {"a link's address stays", "<a href=\"" + kPngUrl + "\">x</a>", "<a href=\"" + kPngUrl + "\">x</a>", 0},
      {"a tag in text, a comment or a title stays",
       "a &lt;img src=\"" + kPngUrl + "\"&gt; <!-- <img src=\"" + kPngUrl + "\"> --><title><img src=\"" + kPngUrl +
           "\"></title>",
       "a &lt;img src=\"" + kPngUrl + "\"&gt; <!-- <img src=\"" + kPngUrl + "\"> --><title><img src=\"" + kPngUrl +
           "\"></title>",
       0},
      {"a \">\" inside another attribute", "<img title=\"a > b\" src=\"" + kPngUrl + "\">",
       "<img title=\"a > b\" src=\"cid:p1@h.test\">", 1},
      {"text without tags", "plain words", "plain words", 0},
  };
  // Each row that yields an image yields this same PNG, so the checks on each image below hold for
  // every row.
  for (const auto& r : rows) {
    auto got = extract_inline_images(r.html, "p", "h.test");
    EXPECT_EQ(got.html, r.want_html) << r.name;
    // ASSERT rather than EXPECT, so a wrong count stops here instead of going on to check images
    // that should not be there.
    ASSERT_EQ(got.images.size(), r.images) << r.name;
    for (const auto& image : got.images) {
      EXPECT_EQ(image.content_id, "p1@h.test") << r.name;
      EXPECT_EQ(image.media_type, "image/png") << r.name;
      EXPECT_EQ(image.bytes, kPng) << r.name;
    }
  }
}

// A message made here holds only the parts made from its "data:" images, so
// an image whose source is a "cid:" reference (one a reader left, or one of
// a draft written elsewhere) would name no part: it goes, and nothing else.
TEST(InlineImages, AnImageThatNamesNoPartGoes) {
  // The whole img tag goes, attributes such as alt included. The scheme is matched
  // case-insensitively and after leading white space, and only the first src attribute is read.
  const Row rows[] = {
      {"a reference alone", "<div>a<img src=\"cid:x1@h\">b</div>", "<div>ab</div>", 0},
      {"beside a pasted image", "<img src=\"cid:x1@h\" alt=\"chart\"><img src=\"" + kPngUrl + "\">",
       "<img src=\"cid:p1@h.test\">", 1},
      {"unquoted, upper case, white space before it", "x<IMG SRC=CID:x1@h><img src=\" cid:x1@h\">y", "xy", 0},
      {"only the first source counts", "<img src=\"cid:x1@h\" src=\"" + kPngUrl + "\">z", "z", 0},
      {"a web image, a link and text that name cid: stay",
       "<img src=\"https://x.test/cid:a.png\"><a href=\"cid:x1@h\">cid:x1@h</a>",
       "<img src=\"https://x.test/cid:a.png\"><a href=\"cid:x1@h\">cid:x1@h</a>", 0},
      {"one in a comment stays", "<!-- <img src=\"cid:x1@h\"> -->", "<!-- <img src=\"cid:x1@h\"> -->", 0},
  };
  // Only the count is checked here. The one image that stays, a pasted PNG, is covered by the
  // first test.
  for (const auto& r : rows) {
    auto got = extract_inline_images(r.html, "p", "h.test");
    EXPECT_EQ(got.html, r.want_html) << r.name;
    EXPECT_EQ(got.images.size(), r.images) << r.name;
  }
}

// Two different images get p1 and p2 in order of appearance. The declared "image/GIF" comes back
// lower-cased as "image/gif".
TEST(InlineImages, EachImageItsOwnId) {
  const std::string gif = "data:image/GIF;base64," + base64_encode("GIF89a");
  auto got = extract_inline_images("<img src=\"" + kPngUrl + "\"><img src=\"" + gif + "\">", "p", "h.test");
  EXPECT_EQ(got.html, "<img src=\"cid:p1@h.test\"><img src=\"cid:p2@h.test\">");
  ASSERT_EQ(got.images.size(), 2u);
  EXPECT_EQ(got.images[1].media_type, "image/gif");
  EXPECT_EQ(got.images[1].bytes, "GIF89a");
}

}  // namespace
}  // namespace qv::message
