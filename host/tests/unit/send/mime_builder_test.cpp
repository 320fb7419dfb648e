/*
 * Checks build_mime_message, which turns an account, an OutgoingMessage, a draft flag and a build
 * environment into wire bytes, a Message-ID and an SMTP envelope, or into an error with a display
 * text. Most tests parse the bytes back with GMime through the support helpers and compare the
 * tree, the headers and the decoded content with what went in, so each check holds for a standard
 * reader as well as for the raw text. fixed_env makes the Date header and the host in ids
 * predictable ("desk.example"), which lets the tests match exact strings. Near the end, the strict
 * base64 reader and the attachment decoder are tested directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "base/util/base64.hpp"
#include "message/mime_builder.hpp"
#include "message/mime_encoding.hpp"
#include "support/fixed_build.hpp"
#include "support/gmime_reader.hpp"

namespace qv::message {
namespace {

using test::Addr;
using test::fixed_env;
using test::gmime_addresses;
using test::gmime_content;
using test::gmime_content_type;
using test::gmime_header_names;
using test::gmime_parse;

// The default sender, with a non-ASCII display name. It becomes From unless a message sets its own
// from.
const BuilderAccount kAccount{"me@example.org", "Mé Myself"};

// The base case that each test copies and then changes: one named To recipient, a subject, and
// LF-ended text with short lines.
OutgoingMessage plain_message() {
  OutgoingMessage m;
  m.to = {{std::string("Ann"), "ann@example.com"}};
  m.subject = "Hello";
  m.text = "Short line\nSecond line\n";
  return m;
}

// Attachment data travels base64-encoded in an OutgoingAttachment, and the builder decodes it
// strictly. So this helper encodes here, while the failure cases pass malformed text directly.
OutgoingAttachment attachment(std::string name, std::string type, const std::string& bytes) {
  return {std::move(name), std::move(type), base64_encode(bytes)};
}

// The low byte of each mt19937 output. A fixed seed gives the same bytes on every run, so a
// failure can be reproduced.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g() & 0xff);
  return s;
}

// Everything up to and including the CRLF that ends the last header line, found as the position of
// the blank line plus 2.
std::string header_block(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n\r\n") + 2); }

// Names of the top header block in order, as written.
std::vector<std::string> raw_header_names(const std::string& bytes) {
  std::vector<std::string> out;
  const std::string head = header_block(bytes);
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (head[start] != ' ' && head[start] != '\t') out.push_back(head.substr(start, head.find(':', start) - start));
    start = end + 2;
  }
  return out;
}

// The i-th direct subpart, counted from 0.
GMimeObject* child(GMimeObject* multipart, int i) { return g_mime_multipart_get_part(GMIME_MULTIPART(multipart), i); }

TEST(MimeBuilder, PlainTextMessageIsOneTextPart) {
  auto built = build_mime_message(kAccount, plain_message(), false, fixed_env());
  ASSERT_TRUE(built) << built.error().display();
  auto parsed = gmime_parse(built->bytes);
  ASSERT_TRUE(parsed->message);
  // gtest evaluates the streamed text only when the check fails, so warnings[0] is read only when
  // at least one warning exists.
  EXPECT_TRUE(parsed->warnings.empty()) << parsed->warnings[0];
  EXPECT_EQ(raw_header_names(built->bytes),
            (std::vector<std::string>{"From", "Subject", "Message-ID", "To", "MIME-Version", "Date", "Content-Type",
                                      "Content-Transfer-Encoding"}));
  const std::string head = header_block(built->bytes);
  EXPECT_NE(head.find("Date: Sat, 12 Dec 2026 10:16:56 +0000\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n"),
            std::string::npos);
  // 36 letters or digits, then "@" and the host from the environment, all inside angle brackets.
  EXPECT_TRUE(std::regex_match(built->message_id, std::regex("<[A-Za-z0-9]{36}@desk\\.example>")));
  // GMime returns the id without its angle brackets, so the first and last characters are stripped
  // before comparing.
  EXPECT_EQ(std::string(g_mime_message_get_message_id(parsed->message)),
            built->message_id.substr(1, built->message_id.size() - 2));
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_FROM),
            (std::vector<Addr>{{"Mé Myself", "me@example.org"}}));
  // No Reply-To is written when the sender is the account itself.
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_REPLY_TO), std::vector<Addr>{});
  GMimeObject* body = g_mime_message_get_mime_part(parsed->message);
  EXPECT_EQ(gmime_content_type(body), "text/plain");
  // The LF line ends of the text come back as CRLF.
  EXPECT_EQ(gmime_content(body), "Short line\r\nSecond line\r\n");
  EXPECT_EQ(built->envelope.from, "me@example.org");
  EXPECT_EQ(built->envelope.to, std::vector<std::string>{"ann@example.com"});
}

// With HTML and attachments, the top part is multipart/mixed. Its first child is a
// multipart/alternative (text, then HTML), and the five attachments follow, making six children.
TEST(MimeBuilder, HtmlAndAttachmentsNestAlternativeInMixed) {
  OutgoingMessage m = plain_message();
  m.html = "<p>Hello <b>there</b></p>";
  const std::string binary = random_bytes(70000, 1);
  const std::string crlf_text = "line one\r\nline two\r\n";
  const std::string lf_long = std::string(200, 'x') + "\n" + "tail\n";
  const std::string lone_cr = "a\rb\r\n";
  // The declared types "" and "not a type" fall back to application/octet-stream, while
  // "text/plain; charset=us-ascii" keeps text/plain. The encodings cover random binary, short CRLF
  // text, one 200-character line, a lone CR and empty data.
  m.attachments = {attachment("photo.bin", "image/png", binary), attachment("notes.txt", "", crlf_text),
                   attachment("long.txt", "not a type", lf_long),
                   attachment("cr.txt", "text/plain; charset=us-ascii", lone_cr),
                   attachment("empty", "application/pdf", "")};
  auto built = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(built) << built.error().display();
  auto parsed = gmime_parse(built->bytes);
  ASSERT_TRUE(parsed->message);
  EXPECT_TRUE(parsed->warnings.empty()) << parsed->warnings[0];
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  ASSERT_EQ(gmime_content_type(top), "multipart/mixed");
  ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 6);
  GMimeObject* alt = child(top, 0);
  ASSERT_EQ(gmime_content_type(alt), "multipart/alternative");
  EXPECT_EQ(gmime_content_type(child(alt, 0)), "text/plain");
  EXPECT_EQ(gmime_content_type(child(alt, 1)), "text/html");
  EXPECT_EQ(gmime_content(child(alt, 1)), m.html);

  struct Expect {
    const char* name;
    const char* type;
    const std::string* bytes;
    const char* encoding;
  };
  const std::string empty;
  // The expected encodings are 7bit for short clean lines and for empty data, quoted-printable for
  // a line too long for 7bit, and base64 for random bytes and for a bare CR.
  const Expect want[] = {{"photo.bin", "image/png", &binary, "base64"},
                         {"notes.txt", "application/octet-stream", &crlf_text, "7bit"},
                         {"long.txt", "application/octet-stream", &lf_long, "quoted-printable"},
                         {"cr.txt", "text/plain", &lone_cr, "base64"},
                         {"empty", "application/pdf", &empty, "7bit"}};
  // Child 0 is the alternative part, so attachment i sits at i + 1.
  for (int i = 0; i < 5; ++i) {
    GMimeObject* p = child(top, i + 1);
    EXPECT_EQ(g_mime_part_get_filename(GMIME_PART(p)), std::string(want[i].name));
    EXPECT_EQ(gmime_content_type(p), want[i].type) << want[i].name;
    EXPECT_EQ(g_mime_object_get_header(p, "Content-Transfer-Encoding"), std::string(want[i].encoding)) << want[i].name;
    EXPECT_EQ(gmime_content(p), *want[i].bytes) << want[i].name;
  }
  // Attachment headers in their order.
  EXPECT_EQ(gmime_header_names(child(top, 1)),
            (std::vector<std::string>{"Content-Disposition", "Content-Type", "Content-Transfer-Encoding"}));
  // Boundaries: 40 letters or digits, one per multipart.
  std::smatch mt;
  std::string text = built->bytes;
  std::regex bre("boundary=\"([A-Za-z0-9]+)\"");
  std::vector<std::string> boundaries;
  // Collects every boundary parameter. There is one per multipart, so two here, and they must
  // differ.
  for (std::sregex_iterator it(text.begin(), text.end(), bre), end; it != end; ++it) boundaries.push_back((*it)[1]);
  ASSERT_EQ(boundaries.size(), 2u);
  EXPECT_EQ(boundaries[0].size(), 40u);
  EXPECT_NE(boundaries[0], boundaries[1]);
  // No line of the message is longer than 78 characters plus CRLF.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 78u) << text.substr(start, 80);
    start = end + 2;
  }
}

// An image pasted into the editor is held there as a "data:" URL; it leaves
// as a part of its own beside the HTML, which names it by "cid:".
TEST(MimeBuilder, PastedImagesGoAsInlineParts) {
  OutgoingMessage m = plain_message();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + random_bytes(3000, 7);
  m.html = "<div>Chart:<br><img src=\"data:image/png;base64," + base64_encode(png) + "\"></div>";
  m.attachments = {attachment("a.txt", "text/plain", "abc")};
  // A pasted image sits inside a multipart/related that takes the HTML's place in the alternative.
  // The related part has the HTML first, then the image, and its type parameter names text/html.
  auto built = build_mime_message(kAccount, m, true, fixed_env());
  ASSERT_TRUE(built) << built.error().display();
  auto parsed = gmime_parse(built->bytes);
  ASSERT_TRUE(parsed->message);
  EXPECT_TRUE(parsed->warnings.empty()) << parsed->warnings[0];
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  ASSERT_EQ(gmime_content_type(top), "multipart/mixed");
  GMimeObject* alt = child(top, 0);
  ASSERT_EQ(gmime_content_type(alt), "multipart/alternative");
  EXPECT_EQ(gmime_content_type(child(alt, 0)), "text/plain");
  GMimeObject* related = child(alt, 1);
  ASSERT_EQ(gmime_content_type(related), "multipart/related");
  EXPECT_EQ(std::string(g_mime_object_get_content_type_parameter(related, "type")), "text/html");
  ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(related)), 2);
  const std::string html = gmime_content(child(related, 0));
  GMimeObject* image = child(related, 1);
  EXPECT_EQ(gmime_content_type(image), "image/png");
  EXPECT_EQ(gmime_content(image), png);
  const char* cid = g_mime_object_get_content_id(image);
  ASSERT_TRUE(cid);
  // The HTML's source is now the image part's Content-ID, which GMime returns without angle
  // brackets.
  EXPECT_EQ(html, std::string("<div>Chart:<br><img src=\"cid:") + cid + "\"></div>");
  // The id's domain is the host from the build environment.
  EXPECT_EQ(std::string(cid).substr(std::string(cid).find('@')), "@desk.example");
  // No file name: readers show it in the text, not as an attachment.
  EXPECT_EQ(g_mime_part_get_filename(GMIME_PART(image)), nullptr);
}

// With only text and one attachment, the text goes straight into multipart/mixed and no
// alternative part is made.
TEST(MimeBuilder, TextWithOneAttachmentHasNoAlternative) {
  OutgoingMessage m = plain_message();
  m.attachments = {attachment("a.txt", "text/plain", "abc")};
  auto built = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(built);
  auto parsed = gmime_parse(built->bytes);
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  ASSERT_EQ(gmime_content_type(top), "multipart/mixed");
  EXPECT_EQ(gmime_content_type(child(top, 0)), "text/plain");
  EXPECT_EQ(gmime_content(child(top, 1)), "abc");
  // A multipart top part carries no Content-Transfer-Encoding of its own.
  EXPECT_EQ(header_block(built->bytes).find("Content-Transfer-Encoding"), std::string::npos);
}

// A Bcc header appears only in a draft. The envelope lists To, Cc and Bcc in that order whether
// the message is sent or drafted.
TEST(MimeBuilder, BccOnlyInDraftsButAlwaysInEnvelope) {
  OutgoingMessage m = plain_message();
  m.cc = {{std::nullopt, "cc@example.com"}};
  m.bcc = {{std::nullopt, "hidden@example.com"}, {std::nullopt, "hidden2@example.com"}};
  const std::vector<std::string> envelope{"ann@example.com", "cc@example.com", "hidden@example.com",
                                          "hidden2@example.com"};
  auto sent = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->bytes.find("Bcc:"), std::string::npos);
  EXPECT_EQ(sent->envelope.to, envelope);
  auto draft = build_mime_message(kAccount, m, true, fixed_env());
  ASSERT_TRUE(draft);
  auto parsed = gmime_parse(draft->bytes);
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_BCC).size(), 2u);
  // From, Subject, Message-ID and To come first, as in the plain message, so in a draft Cc and Bcc
  // follow right after To.
  EXPECT_EQ(gmime_header_names(GMIME_OBJECT(parsed->message))[4], "Cc");
  EXPECT_EQ(gmime_header_names(GMIME_OBJECT(parsed->message))[5], "Bcc");
  EXPECT_EQ(draft->envelope.to, envelope);

  // A message with only a Bcc recipient still has a non-empty envelope, so sending it succeeds.
  OutgoingMessage only_bcc = plain_message();
  only_bcc.to.clear();
  only_bcc.bcc = {{std::nullopt, "b@example.com"}};
  auto b = build_mime_message(kAccount, only_bcc, false, fixed_env());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->envelope.to, std::vector<std::string>{"b@example.com"});
}

// When From differs from the account, a Reply-To with the same mailbox is added. The envelope
// sender becomes the alias address, and the comma in the display name must not split it into two
// mailboxes.
TEST(MimeBuilder, AliasSenderGetsReplyTo) {
  OutgoingMessage m = plain_message();
  m.from = EmailAddress{std::string("Support, Team"), "help@example.org"};
  m.in_reply_to = "<orig@x>";
  m.references = {"<a@x>", "<orig@x>"};
  auto built = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(built);
  auto parsed = gmime_parse(built->bytes);
  EXPECT_TRUE(parsed->warnings.empty());
  const std::vector<Addr> alias{{"Support, Team", "help@example.org"}};
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_FROM), alias);
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_REPLY_TO), alias);
  EXPECT_EQ(raw_header_names(built->bytes),
            (std::vector<std::string>{"From", "Subject", "Message-ID", "Reply-To", "To", "In-Reply-To", "References",
                                      "MIME-Version", "Date", "Content-Type", "Content-Transfer-Encoding"}));
  // In-Reply-To is written as given, and References joins its ids with single spaces.
  EXPECT_NE(built->bytes.find("In-Reply-To: <orig@x>\r\nReferences: <a@x> <orig@x>\r\n"), std::string::npos);
  EXPECT_EQ(built->envelope.from, "help@example.org");
}

// Each case changes a valid message and then builds it both for sending and as a draft. A
// send_only case fails only when sent, while every other case must fail both ways with the exact
// error text.
TEST(MimeBuilder, Failures) {
  // `send_only`: a draft keeps a recipient address as typed (see
  // DraftsKeepAddressesAsTyped); the sender and the attachments are checked
  // for drafts too.
  struct Case {
    const char* what;
    std::function<void(OutgoingMessage&)> change;
    const char* error;
    bool send_only = false;
  };
  const Case cases[] = {
      {"no at sign",
       [](auto& m) {
         m.to = {{std::nullopt, "nobody"}};
       },
       "Invalid address nobody: Missing domain or user", true},
      {"no domain",
       [](auto& m) {
         m.to = {{std::nullopt, "a@"}};
       },
       "Invalid address a@: Invalid email domain", true},
      {"no user",
       [](auto& m) {
         m.cc = {{std::nullopt, "@x.org"}};
       },
       "Invalid address @x.org: Invalid email user", true},
      {"line break in user",
       [](auto& m) {
         // Because the CR, LF and colon count as an invalid user, the address is refused before it
         // can reach a header.
         m.to = {{std::nullopt, "a\r\nBcc: x@y@x.org"}};
       },
       "Invalid address a\r\nBcc: x@y@x.org: Invalid email user", true},
      {"space in domain",
       [](auto& m) {
         m.bcc = {{std::nullopt, "a@x .org"}};
       },
       "Invalid address a@x .org: Invalid email domain", true},
      {"from checked first",
       [](auto& m) {
         // Both From and To are invalid, and the error names From, so the sender is validated
         // before any recipient, even in a draft.
         m.from = EmailAddress{std::nullopt, "bad"};
         m.to = {{std::nullopt, "x"}};
       },
       "Invalid address bad: Missing domain or user"},
      {"missing padding",
       [](auto& m) {
         // "QUI" is three characters without its padding "=". Strict decoding wants whole groups
         // of four.
         m.attachments = {{"a.bin", "", "QUI"}};
       },
       "Couldn't read the attachment a.bin"},
      {"line break in base64",
       [](auto& m) {
         m.attachments = {{"b.bin", "", "QUJD\nQUJD"}};
       },
       "Couldn't read the attachment b.bin"},
      {"leftover bits",
       [](auto& m) {
         // Q is 16 and R is 17, which gives the bits 010000 010001. The first eight bits make "A",
         // and the four left over are 0001, not zero, so the text is refused.
         m.attachments = {{"c.bin", "", "QR=="}};
       },
       "Couldn't read the attachment c.bin"},
      {"url alphabet",
       [](auto& m) {
         // "-" and "_" belong to the URL-safe alphabet, not to standard base64.
         m.attachments = {{"d.bin", "", "-_-_"}};
       },
       "Couldn't read the attachment d.bin"},
  };
  for (const auto& c : cases) {
    OutgoingMessage m = plain_message();
    c.change(m);
    for (bool draft : {false, true}) {
      auto r = build_mime_message(kAccount, m, draft, fixed_env());
      if (draft && c.send_only) {
        EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error().display());
        continue;
      }
      // ASSERT first, so that error() is read only from a result that holds one.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().display(), c.error) << c.what;
    }
  }
}

// What the user typed into an address field comes back from a saved draft,
// entry for entry, wherever the entry stands in the field: an address that
// is not valid yet stands in the header as one quoted string, whatever it
// holds, adds no header line, and is not joined with its neighbours (a
// lenient parser reads a lone quoted string before another mailbox as the
// start of that mailbox's name).
TEST(MimeBuilder, DraftsKeepAddressesAsTyped) {
  struct Case {
    const char* what;
    EmailAddress typed;
    // This is how GMime reads the entry back. An invalid address comes back as the quoted string,
    // with an empty name when none was given.
    Addr read;  // as a mail parser reads it back
  };
  const Case cases[] = {
      {"valid", {std::nullopt, "ann@example.com"}, {"", "ann@example.com"}},
      {"double at", {std::nullopt, "bob@@example"}, {"", "\"bob@@example\""}},
      {"half typed", {std::nullopt, "bo"}, {"", "\"bo\""}},
      {"half typed in Arabic", {std::nullopt, "محمد"}, {"", "\"محمد\""}},
      {"no domain yet", {std::nullopt, "bob@"}, {"", "\"bob@\""}},
      {"with a name", {std::string("Bob Stone"), "bob@@example"}, {"Bob Stone", "\"bob@@example\""}},
      {"a name typed without its address", {std::nullopt, "Ann <bob"}, {"", "\"Ann <bob\""}},
      {"quotes and backslashes", {std::nullopt, "a\"b\\c, d"}, {"", "\"a\\\"b\\\\c, d\""}},
      {"non-ASCII", {std::nullopt, "مريم"}, {"", "\"مريم\""}},
      {"line breaks become spaces",
       {std::nullopt, "a\r\nBcc: victim@evil.example"},
       {"", "\"a  Bcc: victim@evil.example\""}},
  };
  const EmailAddress first{std::nullopt, "first@example.com"};
  const EmailAddress named{std::string("Sara"), "sara@example.com"};
  const EmailAddress named_rtl{std::string("سارة"), "sara@example.com"};
  for (const auto& c : cases) {
    // Maps each entry of a field to what should come back: the case's own entry to c.read, the
    // invalid neighbour "al" to its quoted form, and any other entry to itself with its name or
    // "".
    auto read_back = [&](const EmailAddress& a) {
      if (a.email == c.typed.email && a.name == c.typed.name) return c.read;
      if (a.email == "al") return Addr{"", "\"al\""};
      return Addr{a.name.value_or(""), a.email};
    };
    // Alone, first, between two mailboxes, last, and beside another entry
    // not valid yet.
    const std::vector<std::vector<EmailAddress>> fields = {
        {c.typed},
        {c.typed, named},
        {first, c.typed, named_rtl},
        {first, c.typed},
        {c.typed, {std::nullopt, "al"}, named},
    };
    for (size_t f = 0; f < fields.size(); ++f) {
      const auto& field = fields[f];
      OutgoingMessage m = plain_message();
      m.to = field;
      auto draft = build_mime_message(kAccount, m, true, fixed_env());
      ASSERT_TRUE(draft) << c.what << ": " << draft.error().display();
      // A typed CRLF followed by "Bcc:" must not start a header line.
      EXPECT_EQ(draft->bytes.find("\nBcc:"), std::string::npos) << c.what;
      auto parsed = gmime_parse(draft->bytes);
      auto to = gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_TO);
      std::vector<Addr> want;
      for (const auto& a : field) want.push_back(read_back(a));
      EXPECT_EQ(to, want) << c.what << ", field " << f << "\n" << header_block(draft->bytes);
      EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_BCC).size(), 0u) << c.what;
    }
    // A send of the same message still refuses the address.
    if (c.read.email != c.typed.email) {
      OutgoingMessage m = plain_message();
      m.to = {first, c.typed};
      EXPECT_FALSE(build_mime_message(kAccount, m, false, fixed_env())) << c.what;
    }
  }
}

TEST(MimeBuilder, OnlyASendNeedsARecipient) {
  OutgoingMessage m = plain_message();
  m.to.clear();
  auto sent = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_FALSE(sent);
  // With no recipient at all, the send fails with this message, while the draft builds with an
  // empty envelope.
  EXPECT_EQ(sent.error().display(), "missing destination address, invalid envelope");
  auto draft = build_mime_message(kAccount, m, true, fixed_env());
  ASSERT_TRUE(draft) << draft.error().display();
  EXPECT_TRUE(draft->envelope.to.empty());
}

// Accepted forms are dots and plus, a quoted local part, IPv4 and IPv6 address literals, non-ASCII
// user and domain, and a single-label domain.
TEST(MimeBuilder, AcceptedAddressForms) {
  for (const char* a : {"a.b+c@example.com", "\"john doe\"@example.com", "user@[127.0.0.1]", "user@[IPv6:::1]",
                        "üser@exämple.de", "x@localhost"}) {
    OutgoingMessage m = plain_message();
    m.to = {{std::nullopt, a}};
    auto r = build_mime_message(kAccount, m, false, fixed_env());
    EXPECT_TRUE(r) << a << ": " << (r ? "" : r.error().display());
  }
}

TEST(MimeBuilder, TransferEncodingFollowsContent) {
  struct Case {
    std::string text;
    const char* encoding;
  };
  // A 75-character line ended by a newline stays 7bit. A final unended line stays 7bit at 74
  // characters but goes quoted-printable at 75 or 76. Mostly-ASCII accented text goes
  // quoted-printable, while short accented text and Cyrillic go base64. Trailing blanks and tabs
  // do not change 7bit.
  const Case cases[] = {
      {"Short ASCII lines\nonly\n", "7bit"},
      {std::string(75, 'a') + "\n" + std::string(74, 'b'), "7bit"},
      {std::string(76, 'a'), "quoted-printable"},
      {"a\n" + std::string(75, 'b'), "quoted-printable"},
      {"Café crème, déjà vu: a longer line of mostly plain ASCII words.\n", "quoted-printable"},
      {"Café crème, déjà vu\n", "base64"},
      {"Привет, как дела? Всё хорошо.\n", "base64"},
      {"trailing blank \nand tab\t\n", "7bit"},
  };
  for (const auto& c : cases) {
    OutgoingMessage m = plain_message();
    m.text = c.text;
    auto built = build_mime_message(kAccount, m, false, fixed_env());
    ASSERT_TRUE(built);
    auto parsed = gmime_parse(built->bytes);
    EXPECT_TRUE(parsed->warnings.empty()) << c.text;
    GMimeObject* body = g_mime_message_get_mime_part(parsed->message);
    EXPECT_EQ(g_mime_object_get_header(body, "Content-Transfer-Encoding"), std::string(c.encoding)) << c.text;
    std::string decoded = gmime_content(body);
    std::string want = to_crlf(c.text);
    // A single part ends its message with a line break.
    if (want.size() < 2 || want.compare(want.size() - 2, 2, "\r\n") != 0)
      if (std::string(c.encoding) != "base64") want += "\r\n";
    EXPECT_EQ(decoded, want) << c.text;
  }
}

TEST(MimeBuilder, HeaderValuesCannotInjectLines) {
  OutgoingMessage m = plain_message();
  // CR and LF in a subject or display name each become a space, so "\r\n\r\n" turns into four
  // spaces in the parsed subject below.
  m.subject = "Hi\r\nBcc: victim@evil.example\r\n\r\nbody";
  m.to = {{std::string("Evil\r\nX-Injected: 1"), "ann@example.com"}};
  m.in_reply_to = "<a@x>\r\nX-Injected: 2";
  m.references = {"<r@x>\nX-Injected: 3"};
  // Line breaks in In-Reply-To, References, the attachment's file name and its type must not start
  // new lines either. A type broken this way falls back to application/octet-stream.
  m.attachments = {attachment("a\r\nX-Injected: 4\".txt", "text/plain\r\nX-Injected: 5", "abc")};
  auto built = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->bytes.find("\nX-Injected"), std::string::npos);
  EXPECT_EQ(built->bytes.find("\r\nBcc:"), std::string::npos);
  auto parsed = gmime_parse(built->bytes);
  EXPECT_TRUE(parsed->warnings.empty());
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_BCC).size(), 0u);
  // Line breaks in a subject or display name are no structure: spaces.
  EXPECT_EQ(std::string(g_mime_message_get_subject(parsed->message)), "Hi  Bcc: victim@evil.example    body");
  EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_TO)[0].name, "Evil  X-Injected: 1");
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  GMimeObject* att = child(top, 1);
  // The file name round-trips intact, line break and double quote included.
  EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(att))), m.attachments[0].name);
  EXPECT_EQ(gmime_content_type(att), "application/octet-stream");
}

TEST(MimeBuilder, ControlCharactersInSubjectsAndNamesBecomeSpaces) {
  struct Case {
    std::string typed, sent;
  };
  // Each control character becomes one space: CR, LF, NUL, TAB, DEL, ESC and the C1 controls
  // U+0085 and U+009B. So "a\rb\nc\r\nd" reads back as "a b c  d", while the no-break space U+00A0
  // and "ë" are kept.
  const Case cases[] = {
      {"a\rb\nc\r\nd", "a b c  d"},
      {std::string("nul\0here", 8), "nul here"},
      {"tab\there\x7f\x1b"
       "end",
       "tab here  end"},
      {"C1\xC2\x85"
       "next \xC2\x9B"
       "end \xC2\xA0kept",
       "C1 next  end \xC2\xA0kept"},
      {"Zo\xC3\xAB\nline", "Zo\xC3\xAB line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    OutgoingMessage m = plain_message();
    m.subject = "S " + c.typed;
    m.to = {{"N " + c.typed, "ann@example.com"}};
    auto built = build_mime_message(kAccount, m, true, fixed_env());
    ASSERT_TRUE(built);
    std::string head = header_block(built->bytes);
    // The raw header holds none of these bytes, even where a header folds.
    for (char bad : {'\0', '\x7f', '\x1b', '\t'}) EXPECT_EQ(head.find(bad), std::string::npos);
    auto parsed = gmime_parse(built->bytes);
    EXPECT_TRUE(parsed->warnings.empty());
    EXPECT_EQ(std::string(g_mime_message_get_subject(parsed->message)), "S " + c.sent);
    EXPECT_EQ(gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_TO)[0].name, "N " + c.sent);
  }
}

// A text attachment keeps the charset its bytes are in: a forward hands on
// the original's bytes in whatever charset they were sent.
TEST(MimeBuilder, AttachmentTypeIsOnlyTypeAndSubtypeAndATextsCharset) {
  struct Case {
    const char* declared;
    const char* sent;
    const char* charset = nullptr;
  };
  // Only the lower-cased type and subtype go out, plus the charset of a text type, kept as written
  // and without its quotes. A charset containing a space is dropped, and a parameter after ";"
  // without a space is still read. Multipart and message types, and any malformed type, become
  // application/octet-stream.
  const Case cases[] = {
      {"text/plain", "text/plain"},
      {"Image/PNG", "image/png"},
      {"text/plain; name=\"z.exe\"", "text/plain"},
      {"text/plain ; charset=utf-16", "text/plain", "utf-16"},
      {"text/plain; charset=ISO-2022-KR", "text/plain", "ISO-2022-KR"},
      {"text/csv; name=\"z.csv\"; charset=\"utf-8\"", "text/csv", "utf-8"},
      {"text/plain; charset=\"a b\"", "text/plain"},
      {"text/plain; charset=a;boundary=x", "text/plain", "a"},
      {"image/png; charset=utf-8", "image/png"},
      {"multipart/mixed; boundary=x", "application/octet-stream"},
      {"Multipart/Alternative", "application/octet-stream"},
      {"message/rfc822", "application/octet-stream"},
      {"text", "application/octet-stream"},
      {"text/", "application/octet-stream"},
      {"text/plain junk", "application/octet-stream"},
      {"te xt/plain", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // The payload looks like a multipart body with boundary "x". It must stay opaque bytes inside a
  // single part.
  const std::string payload = "--x\r\nContent-Type: text/html\r\n\r\n<b>inner part</b>\r\n--x--\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    OutgoingMessage m = plain_message();
    m.attachments = {attachment("a.bin", c.declared, payload)};
    for (bool draft : {false, true}) {
      auto built = build_mime_message(kAccount, m, draft, fixed_env());
      ASSERT_TRUE(built);
      auto parsed = gmime_parse(built->bytes);
      GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
      ASSERT_TRUE(GMIME_IS_MULTIPART(top));
      // The text and the one attachment: the attachment's bytes are no parts.
      ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(top)), 2);
      GMimeObject* att = child(top, 1);
      ASSERT_TRUE(GMIME_IS_PART(att));
      EXPECT_EQ(gmime_content_type(att), c.sent);
      const char* charset = g_mime_object_get_content_type_parameter(att, "charset");
      EXPECT_EQ(std::string(charset ? charset : "(none)"), c.charset ? c.charset : "(none)");
      EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(att))), "a.bin");
      EXPECT_EQ(gmime_content(att), payload);
    }
  }
}

TEST(MimeBuilder, NamesAndSubjectsRoundTrip) {
  const std::string long_subject =
      "A rather long subject line that keeps going well past the seventy-eight character limit of a header line";
  // The names include a comma, quotes and a backslash, an unbalanced parenthesis, accented
  // letters, text that looks like an encoded word, and long CJK text that takes several encoded
  // words. Each must read back unchanged.
  const std::string names[] = {"Plain Name",
                               "O'Brien, Pat",
                               "\"Quoted\" \\ Back",
                               "John (Sales",
                               "Zoë Ünïcode",
                               "=?utf-8?B?Zm9v?= literal",
                               "日本語の名前がとても長い場合にはエンコードされた単語が複数になります"};
  // The empty subject comes back from GMime as null or "", which the comparison below treats
  // alike.
  for (const auto& subject : {long_subject, std::string("Ünïcode subject ") + long_subject, std::string("")}) {
    OutgoingMessage m = plain_message();
    m.subject = subject;
    m.to.clear();
    for (const auto& n : names) m.to.push_back({n, "x@example.com"});
    auto built = build_mime_message(kAccount, m, false, fixed_env());
    ASSERT_TRUE(built);
    auto parsed = gmime_parse(built->bytes);
    EXPECT_TRUE(parsed->warnings.empty());
    const char* s = g_mime_message_get_subject(parsed->message);
    EXPECT_EQ(std::string(s ? s : ""), subject);
    auto to = gmime_addresses(parsed->message, GMIME_ADDRESS_TYPE_TO);
    ASSERT_EQ(to.size(), std::size(names));
    for (size_t i = 0; i < to.size(); ++i) EXPECT_EQ(to[i].name, names[i]);
  }
}

// RFC 2047 section 2: a line that holds an encoded word is at most 76
// characters. Subjects and names in several scripts, short and long,
// beside addresses short and long, fold within it, never inside a
// character, and read back as written.
TEST(MimeBuilder, LinesHoldingEncodedWordsEndBy76) {
  const std::string subjects[] = {
      "Grüße",
      "Ünïcode subject that goes on for a while, well past the first line of the header",
      "日本語のメール",
      "会议通知：明天上午十点在三楼会议室召开季度总结会议，请准时参加",
      "مرحبا بالعالم، هذا موضوع طويل جدا يتجاوز حد السطر الأول من الرأس",
      "😀🎉 emoji 🚀 at every 🌍 turn 😀🎉🚀🌍😀🎉🚀🌍",
  };
  // The list has short and long names in several scripts, an emoji, a local part of 60 characters
  // and a plain ASCII name.
  const std::pair<std::string, std::string> recipients[] = {
      {"山田太郎", "yamada@example.test"},
      {"Zoë", "z@example.test"},
      {"Александра Владимировна Константинопольская", "alexandra.konstantinopolskaya@department.example.org"},
      {"😀", std::string(60, 'l') + "@example.test"},
      {"Ann", "ann@example.com"},
  };
  for (const auto& subject : subjects) {
    for (bool draft : {false, true}) {
      OutgoingMessage m = plain_message();
      m.subject = subject;
      m.to.clear();
      for (const auto& [name, address] : recipients) m.to.push_back({name, address});
      // Cc repeats the whole list, so two long address headers must fold.
      m.cc = m.to;
      auto built = build_mime_message(kAccount, m, draft, fixed_env());
      ASSERT_TRUE(built);
      const std::string head = header_block(built->bytes);
      // Only lines that hold an encoded word, found by "=?", are held to 76 characters.
      for (size_t start = 0; start < head.size();) {
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        if (line.find("=?") != std::string::npos) {
          EXPECT_LE(line.size(), 76u) << line;
        }
        start = end + 2;
      }
      auto parsed = gmime_parse(built->bytes);
      EXPECT_TRUE(parsed->warnings.empty());
      const char* s = g_mime_message_get_subject(parsed->message);
      EXPECT_EQ(std::string(s ? s : ""), subject);
      for (auto type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC}) {
        auto read = gmime_addresses(parsed->message, type);
        ASSERT_EQ(read.size(), std::size(recipients));
        for (size_t i = 0; i < read.size(); ++i) {
          EXPECT_EQ(read[i].name, recipients[i].first);
          EXPECT_EQ(read[i].email, recipients[i].second);
        }
      }
    }
  }
}

TEST(MimeBuilder, LongAndNonAsciiFileNamesUseRfc2231) {
  // For "résumé final.pdf", é is C3 A9 in UTF-8 and the space is %20, which gives the exact
  // parameter below. At least one long name must be split into numbered filename*0* sections. The
  // ";", "=" and quotes in the last name must round-trip too.
  const std::string names[] = {"résumé final.pdf", std::string(120, 'n') + ".txt",
                               "Отчёт за квартал с очень длинным названием файла.xlsx", "a;b=\"c\".txt"};
  OutgoingMessage m = plain_message();
  for (const auto& n : names) m.attachments.push_back(attachment(n, "application/pdf", "x"));
  auto built = build_mime_message(kAccount, m, false, fixed_env());
  ASSERT_TRUE(built);
  EXPECT_NE(built->bytes.find("filename*=utf-8''r%C3%A9sum%C3%A9%20final.pdf"), std::string::npos);
  EXPECT_NE(built->bytes.find("filename*0*=utf-8''"), std::string::npos);
  auto parsed = gmime_parse(built->bytes);
  EXPECT_TRUE(parsed->warnings.empty());
  GMimeObject* top = g_mime_message_get_mime_part(parsed->message);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(child(top, i + 1)))), names[i]);
}

TEST(MimeBuilder, MessageIdsAndBoundariesAreFresh) {
  auto a = build_mime_message(kAccount, plain_message(), true, fixed_env());
  auto b = build_mime_message(kAccount, plain_message(), true, fixed_env());
  ASSERT_TRUE(a && b);
  // Identical inputs and environments still give different ids, so an id does not follow from the
  // environment alone.
  EXPECT_NE(a->message_id, b->message_id);
  BuildEnvironment odd = fixed_env();
  // A host name containing a space or a line break is not used, and the id falls back to
  // "localhost".
  odd.host_name = "bad host\r\nX: y";
  auto c = build_mime_message(kAccount, plain_message(), true, odd);
  ASSERT_TRUE(c);
  EXPECT_TRUE(std::regex_match(c->message_id, std::regex("<[A-Za-z0-9]{36}@localhost>")));
}

TEST(Base64, StrictReading) {
  EXPECT_EQ(base64_decode_strict(""), std::string());
  EXPECT_EQ(base64_decode_strict("QQ=="), std::string("A"));
  EXPECT_EQ(base64_decode_strict("QUI="), std::string("AB"));
  // "+" is 62 and "/" is 63, so the bits 111110 111111 111110 111111 regroup into 0xfb, 0xff,
  // 0xbf.
  EXPECT_EQ(base64_decode_strict("+/+/"), std::string("\xfb\xff\xbf"));
  // Refused are missing or excess padding, padding in the middle, nonzero leftover bits (in
  // "QUJ=", J leaves the bits 01), leading white space or a CRLF, "=" before a data character, and
  // characters outside the alphabet.
  for (const char* bad : {"QQ", "QQ=", "Q===", "QQ==QQ==", "QR==", "QUJ=", " QUJD", "QUJD\r\n", "QU=D", "Q!JD"})
    EXPECT_FALSE(base64_decode_strict(bad)) << bad;
  const std::string bytes = random_bytes(1000, 7);
  // A round trip over 1000 random bytes reaches every value of the alphabet.
  EXPECT_EQ(base64_decode_strict(base64_encode(bytes)), bytes);
}

TEST(DecodeAttachment, NamesTheAttachment) {
  // Strict decoding of an attachment's data returns the bytes, and a failure names the file in its
  // error text.
  EXPECT_EQ(decode_attachment_data({"n.bin", "", "QUJD"}).value(), "ABC");
  EXPECT_EQ(decode_attachment_data({"n.bin", "", "QUJ"}).error().display(), "Couldn't read the attachment n.bin");
}

}  // namespace
}  // namespace qv::message
