/*
 * Tests two readers of data dropped onto a window, each keyed by the type name it was offered
 * under. names_local_file decides whether that data points at a local file: file URLs count in any
 * letter case and with a localhost host, while a bare path or text that merely contains "file:"
 * does not. offered_urls lists the URLs found, trimmed, with duplicates dropped and at most 16
 * returned. "text/x-moz-url" data is UTF-16 and alternates URL and title lines.
 */
#include "windows/dropped_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::windows {
namespace {

// "text/x-moz-url" as Firefox offers it: UTF-16, little-endian.
std::string utf16(std::string_view ascii) {
  // Correct only for ASCII: each byte is followed by a zero high byte. No byte-order mark is
  // added; one case prepends it by hand.
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(DroppedData, LocalFilesUnderEveryType) {
  struct Case {
    std::string target, data;
    bool file;
  };
  // The target is the offered type name, and file tells whether the data must count as naming a
  // local file.
  const Case cases[] = {
      {"text/uri-list", "file:///etc/hostname\r\n", true},
      {"text/uri-list", "# a comment\r\nhttps://example.com/\r\nfile:///home/ann/notes.txt\r\n", true},
      {"text/uri-list", "https://example.com/\r\n", false},
      {"_NETSCAPE_URL", "file:///etc/hostname\nhostname", true},
      {"_NETSCAPE_URL", "FILE:///etc/hostname", true},
      {"_NETSCAPE_URL", "https://example.com/\nExample", false},
      {"text/x-moz-url", utf16("file:///etc/hostname\nhostname"), true},
      {"text/x-moz-url", "\xFF\xFE" + utf16("file:///tmp/x\nx"), true},
      {"text/x-moz-url", utf16("https://example.com/\nExample"), false},
      {"text/plain;charset=utf-8", "  file:///etc/hostname  ", true},
      {"text/plain", "Some lines\nfile:///etc/passwd\n", true},
      {"UTF8_STRING", "file://localhost/etc/hostname", true},
      {"text/plain", "the file is /etc/hostname", false},
      {"text/plain", "profile: ann", false},
      {"text/html", "<a href=\"https://example.com/\">x</a>", false},
      {"text/uri-list", "", false},
      {"text/uri-list", std::string("\0\0\0", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_local_file(c.target, c.data), c.file) << c.target << " " << c.data;
}

TEST(DroppedData, OfferedAddresses) {
  using V = std::vector<std::string>;
  EXPECT_EQ(offered_urls("text/uri-list", "# c\r\nhttps://a.example/\r\nabout:blank\r\n"),
            (V{"https://a.example/", "about:blank"}));
  // The same URL given twice is returned once.
  EXPECT_EQ(offered_urls("_NETSCAPE_URL", "about:srcdoc\nabout:srcdoc"), (V{"about:srcdoc"}));
  // Only every other line is a URL; the lines between are titles.
  EXPECT_EQ(offered_urls("text/x-moz-url", utf16("https://a.example/\nA\nhttps://b.example/\nB")),
            (V{"https://a.example/", "https://b.example/"}));
  EXPECT_EQ(offered_urls("text/plain", " data:text/html,x "), (V{"data:text/html,x"}));
  // Plain text counts only when it is a single URL; two lines give none.
  EXPECT_EQ(offered_urls("text/plain", "two\nlines"), V{});
  EXPECT_EQ(offered_urls("text/html", "<b>x</b>"), V{});
  std::string many;
  for (int i = 0; i < 100; ++i) many += "https://a.example/" + std::to_string(i) + "\r\n";
  // A hundred listed URLs are cut to the first 16.
  EXPECT_EQ(offered_urls("text/uri-list", many).size(), 16u);
}

}  // namespace
}  // namespace qv::windows
