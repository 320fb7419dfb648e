// The typed command helpers against Dovecot's real replies: LIST with
// SPECIAL-USE, STATUS, APPEND with APPENDUID, UID SEARCH, and UID FETCH of
// the summary items of a nested multipart message.
#include <gtest/gtest.h>

#include "providers/imap/connection.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::providers;
using qv::test::DovecotServer;

namespace {

const char* kMessage =
    "From: \"Sender, Q.\" <sender@example.org>\r\n"
    "To: Bob <bob@example.test>\r\n"
    "Subject: =?utf-8?q?R=C3=A9sum=C3=A9?= attached\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "Message-ID: <m1@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Plain body text\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>HTML body</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"cv.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"cv.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer--\r\n";

}  // namespace

// A single session carries every step in order. The APPEND must come first because STATUS, SELECT,
// SEARCH and FETCH all look for the message it stores. The counts of 1 assume this user's Drafts
// holds nothing else.
TEST(Commands, AgainstDovecot) {
  auto& dc = DovecotServer::shared();
  Runtime rt{2};
  auto creds = std::make_shared<test::MemoryCredentials>();
  creds->passwords["acct-2"] = DovecotServer::kPassword2;
  auto env = test::make_env(dc, creds);
  auto a = test::account("acct-2", "localhost", dc.imaps_port(), Security::Tls);
  a.email = DovecotServer::kUser2;
  auto p = new_imap_provider(a, env);
  auto opened = test::run_task(rt, imap_connect_with_timeout(*p, std::nullopt));
  ASSERT_TRUE(opened.has_value()) << opened.error().display();
  // s refers into opened, so opened must outlive every use of s below.
  auto& s = **opened;

  // The true flag asks for special-use attributes, which the loop below checks folder by folder.
  auto list = test::run_task(rt, s.list("", "*", true));
  ASSERT_TRUE(list.has_value()) << list.error().display();
  std::map<std::string, std::vector<std::string>> attrs;
  for (auto& e : *list) {
    EXPECT_EQ(e.delimiter, '/');
    attrs[e.name] = e.attributes;
  }
  EXPECT_TRUE(attrs.count("INBOX"));
  // Each listed folder must exist and carry its special-use attribute. The ASSERT stops at the
  // first folder that is missing.
  for (auto [name, use] : {std::pair{"Sent", "\\Sent"},
                           {"Drafts", "\\Drafts"},
                           {"Trash", "\\Trash"},
                           {"Junk", "\\Junk"},
                           {"Archive", "\\Archive"}}) {
    ASSERT_TRUE(attrs.count(name)) << name;
    auto& v = attrs[name];
    EXPECT_NE(std::find(v.begin(), v.end(), use), v.end()) << name;
  }

  // Appending with \Seen is why UNSEEN is expected to be 0 below.
  auto appended = test::run_task(rt, s.append("Drafts", "\\Seen \\Draft", kMessage));
  ASSERT_TRUE(appended.has_value()) << appended.error().display();
  // The outer result is the command's success. The inner optional holds the APPENDUID data, which
  // is empty when the reply carries none.
  ASSERT_TRUE(appended->has_value());
  uint32_t uid = (*appended)->uid;

  // UIDNEXT equals uid + 1 only because the appended message holds the highest UID in Drafts.
  auto st = test::run_task(rt, s.status("Drafts", "(MESSAGES UIDNEXT UIDVALIDITY UNSEEN)"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->get("MESSAGES"), 1u);
  EXPECT_EQ(st->get("UIDNEXT"), uid + 1);
  EXPECT_EQ(st->get("UIDVALIDITY"), (*appended)->uid_validity);
  EXPECT_EQ(st->get("UNSEEN"), 0u);

  auto sel = test::run_task(rt, s.select("Drafts"));
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->exists, 1u);

  // The Message-ID is sent as a quoted string, and the search must return exactly the UID that
  // APPEND reported.
  auto hits = test::run_task(rt, s.uid_search("HEADER Message-ID " + net::imap::quote_string("<m1@example.org>")));
  ASSERT_TRUE(hits.has_value()) << hits.error().display();
  EXPECT_EQ(*hits, std::vector<uint32_t>{uid});

  // BODY.PEEK leaves the flags unchanged. The range <0.5> asks for the first 5 octets of part 1.1,
  // which gives "Plain" from "Plain body text".
  auto items = test::run_task(
      rt,
      s.uid_fetch(std::to_string(uid),
                  "(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER] BODY.PEEK[1.1]<0.5>)"));
  ASSERT_TRUE(items.has_value()) << items.error().display();
  ASSERT_EQ(items->size(), 1u);
  const auto& f = (*items)[0];
  EXPECT_EQ(f.uid, uid);
  EXPECT_NE(std::find(f.flags->begin(), f.flags->end(), "\\Draft"), f.flags->end());
  EXPECT_TRUE(f.internal_date.has_value());
  EXPECT_EQ(f.rfc822_size, std::string(kMessage).size());
  ASSERT_TRUE(f.envelope.has_value());
  // The envelope keeps the subject in its encoded-word form, exactly as it appears in the header.
  EXPECT_EQ(*f.envelope->subject, "=?utf-8?q?R=C3=A9sum=C3=A9?= attached");
  // The display name contains a comma and is quoted in the header, yet it comes back without the
  // quotes.
  EXPECT_EQ(*f.envelope->from[0].name, "Sender, Q.");
  EXPECT_EQ(*f.envelope->message_id, "<m1@example.org>");
  const auto& b = *f.body_structure;
  ASSERT_TRUE(b.is_multipart());
  ASSERT_EQ(b.parts.size(), 2u);
  EXPECT_TRUE(b.parts[0].is_multipart());
  EXPECT_EQ(b.parts[0].parts[1].subtype, "html");
  EXPECT_EQ(b.parts[1].disposition->type, "attachment");
  EXPECT_EQ(*b.parts[1].param("name"), "cv.pdf");
  ASSERT_NE(f.section("HEADER"), nullptr);
  EXPECT_NE(f.section("HEADER")->data->find("Message-ID: <m1@example.org>"), std::string::npos);
  // A partial section is found by its part number alone. Its origin 0 is the start of the range
  // that was asked for.
  const auto* partial = f.section("1.1");
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->origin, 0u);
  EXPECT_EQ(*partial->data, "Plain");
  EXPECT_TRUE(test::run_task(rt, s.logout()).has_value());
}
