// What the MIME parser is handed of a stranger's header fields is bounded
// first: an address field nested deeper than any mail needs reads as the
// addresses before the bound (the parser recurses once per group), and an
// encoded word that never closes reads as the text it is, wherever the field
// stands (an attached message's, an attachment's). The cost side is in the
// input-cost table; here the readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/header_bounds.hpp"
#include "mime/message.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"

namespace qv::mime {
namespace {

// `n` groups, each opened inside the last ("a:a:a:…"), folded as a mailer
// folds a long field.
std::string nested_groups(size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k) s += (k % 38 == 37) ? "a:\r\n " : "a:";
  return s;
}

std::vector<std::string> emails(const std::vector<mail::EmailAddress>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.email);
  return out;
}

std::string attached_message(std::string_view inner_header) {
  return "From: s@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b\r\nContent-Type: message/rfc822\r\n\r\n" +
         std::string(inner_header) + "\r\nSubject: inner\r\n\r\ninner body\r\n--b--\r\n";
}

// The list reads a message's header section, the reader opens the whole of
// it (copied, and taken over in place): each returns, with these senders.
TEST(HeaderBounds, NestedGroupsReadAsTheAddressesBeforeTheBound) {
  const std::string deep = nested_groups(50000);
  struct Case {
    const char* name;
    std::string header;  // the message's header block, without the empty line
    std::vector<std::string> from;
    std::vector<std::string> to;
  };
  const Case cases[] = {
      {"groups flattened",
       "From: Team: a@example.org, b@example.org;, c@example.org\r\nTo: t@example.org",
       {"a@example.org", "b@example.org", "c@example.org"},
       {"t@example.org"}},
      {"From nested past the bound",
       "From: x@example.org, " + deep + "\r\nTo: t@example.org",
       {"x@example.org"},
       {"t@example.org"}},
      {"behind an unclosed quote", "From: \"x " + deep + "\r\nTo: t@example.org", {}, {"t@example.org"}},
      {"an angle address closed past the bound",
       "From: <x@example.org " + deep + ">\r\nTo: t@example.org",
       {"x@example.org"},
       {"t@example.org"}},
      {"To nested past the bound",
       "From: x@example.org\r\nTo: t@example.org, " + deep,
       {"x@example.org"},
       {"t@example.org"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.header + "\r\n\r\nbody\r\n";
    mail::FetchItem item;
    item.uid = 1;
    item.header = c.header + "\r\n\r\n";
    auto listed = preview::imap_summary_before_preview(item, "INBOX");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->summary.from ? listed->summary.from->email : "", c.from.empty() ? "" : c.from.front());
    EXPECT_EQ(emails(listed->summary.to), c.to);
    auto opened = detail_from_source(source, "1", "INBOX", {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(emails(opened->summary.to), c.to);
    auto in_place = parse_message_in_place(std::string(source));
    ASSERT_TRUE(in_place);
    std::vector<std::string> from;
    for (const auto& m : in_place->addresses("From"))
      if (m.addr) from.push_back(*m.addr);
    EXPECT_EQ(from, c.from);
  }
}

// An attached message's own fields are parsed with the message: its nested
// From must not take the reader down either.
TEST(HeaderBounds, AnAttachedMessagesNestedFromOpens) {
  const std::string source = attached_message("From: x@example.org, " + nested_groups(50000));
  auto opened = detail_from_source(source, "1", "INBOX", {});
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->attachments.size(), 1u);
  EXPECT_EQ(opened->attachments[0].mime_type, "message/rfc822");
  EXPECT_EQ(opened->summary.from->email, "s@example.org");
}

// Encoded words: those that close read as before, wherever they stand;
// one that never closes reads as text and changes only its own bytes.
TEST(HeaderBounds, EncodedWordsThatNeverCloseReadAsText) {
  struct Case {
    const char* name;
    std::string field;
    std::string subject;    // as the message's subject reads
    std::string file_name;  // its one attachment's name, when it has one
  };
  const std::string part = "\r\nContent-Type: application/octet-stream\r\n";
  const Case cases[] = {
      {"closed words", "Subject: =?utf-8?B?Y2Fmw6k=?= =?utf-8?Q?caf=C3=A9?=", "caf\u00e9caf\u00e9", ""},
      {"a word that closes far on",
       "Subject: =?utf-8?Q?a_" + std::string(3000, 'b') + "?=", "a " + std::string(3000, 'b'), ""},
      {"a question asked", "Subject: 1+1=? and =?", "1+1=? and =?", ""},
      {"unclosed words", "Subject: =?a?B?x =?utf-8?B?Y2Fmw6k=", "=?a?X?x =?utf-8?X?Y2Fmw6k=", ""},
      {"a file name that closes",
       "Subject: s" + part + "Content-Disposition: attachment; filename=\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\"", "s",
       "r\u00e9sum\u00e9.pdf"},
      {"a file name of unclosed words",
       "Subject: s" + part + "Content-Disposition: attachment; filename=\"=?a?B?x=?a?B?x\"", "s", "=?a?X?x=?a?X?x"},
      {"a file name whose word closes in another value",
       "Subject: s" + part + "Content-Disposition: attachment; filename==?a?B?x; size=\"?=\"", "s", "=?a?X?x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "From: s@example.org\r\nMIME-Version: 1.0\r\n" + c.field + "\r\n\r\nbody\r\n";
    auto opened = detail_from_source(source, "1", "INBOX", {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->summary.subject, c.subject);
    if (!c.file_name.empty()) {
      ASSERT_EQ(opened->attachments.size(), 1u);
      EXPECT_EQ(opened->attachments[0].name, c.file_name);
    }
  }
}

// The bounds change bytes, never move them: every offset into the message
// (the body handed over in place, the parts found again by position) stays.
TEST(HeaderBounds, KeepEveryOffset) {
  std::string source = attached_message("From: x@example.org, " + nested_groups(3000) + "\r\nSubject: =?a?B?x");
  const std::string before = source;
  bound_header_fields(source);
  ASSERT_EQ(source.size(), before.size());
  EXPECT_NE(source, before);
  for (size_t k = 0; k < source.size(); ++k)
    if (before[k] == '\r' || before[k] == '\n') ASSERT_EQ(source[k], before[k]) << k;
  EXPECT_EQ(source.substr(source.find("inner body")), before.substr(before.find("inner body")));
}

}  // namespace
}  // namespace qv::mime
