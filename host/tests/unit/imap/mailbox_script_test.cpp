// The mailbox operations over a scripted server: the folder listing with
// LIST-STATUS and with pipelined STATUS, the first page with its previews
// fetched together, and a whole message among unsolicited responses.
#include <gtest/gtest.h>

#include <map>

#include "providers/imap/mailbox_ops.hpp"
#include "support/scripted_stream.hpp"

namespace qv::test {
namespace {

using providers::imap_fetch_full_message;
using providers::imap_list_folders;
using providers::imap_list_messages;

// Keys the folders by id so tests can look them up; a repeated id keeps the last folder.
std::map<std::string, mail::Folder> by_id(const std::vector<mail::Folder>& folders) {
  std::map<std::string, mail::Folder> out;
  for (const auto& f : folders) out[f.id] = f;
  return out;
}

// A session that has seen the greeting with these capabilities.
std::vector<std::string> greeted(const std::string& caps, std::vector<std::string> rest) {
  // "S:" lines are what the server sends and "C:" lines what the client must write. The greeting
  // goes first so that read_greeting sees the capabilities before any command.
  rest.insert(rest.begin(), "S: * OK [CAPABILITY " + caps + "] ready");
  return rest;
}

// ------------------------------------------------------------------ folders

TEST(MailboxScript, ListStatusAnswersTheCountsInTheListItself) {
  // With both LIST-STATUS and SPECIAL-USE, one LIST command asks for roles and counts, and each
  // STATUS reply follows its LIST line.
  ScriptedSession t(greeted("IMAP4rev1 LIST-STATUS SPECIAL-USE",
                            {
                                "C: A1 LIST \"\" \"*\" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))",
                                "S: * LIST (\\HasNoChildren) \"/\" INBOX",
                                "S: * STATUS INBOX (MESSAGES 12 UNSEEN 3)",
                                "S: * LIST (\\Noselect \\HasChildren) \"/\" \"[Gmail]\"",
                                "S: * LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/Sent Mail\"",
                                "S: * STATUS \"[Gmail]/Sent Mail\" (MESSAGES 4 UNSEEN 0)",
                                "S: * LIST (\\HasNoChildren) \"/\" Gone",
                                "S: A1 OK List completed",
                            }));
  ASSERT_TRUE(t.run(t.session->read_greeting()));
  auto r = t.run(imap_list_folders(*t.session));
  ASSERT_TRUE(r) << r.error().display();
  auto f = by_id(*r);
  EXPECT_EQ(f.size(), 3u);  // the container is no folder
  EXPECT_EQ(f["INBOX"].total, 12u);
  EXPECT_EQ(f["INBOX"].unread, 3u);
  EXPECT_EQ(f["[Gmail]/Sent Mail"].total, 4u);
  EXPECT_EQ(f["[Gmail]/Sent Mail"].depth, 0u);
  // A folder without a STATUS reply keeps a total of 0.
  EXPECT_EQ(f["Gone"].total, 0u);  // no STATUS came for it
  // finished() is true only once every scripted line has been used, so an extra or a missing
  // command fails here.
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// LIST-STATUS without SPECIAL-USE could lose the folder roles: the counts
// come from STATUS commands then.
TEST(MailboxScript, OtherwiseEveryStatusGoesOutAtOnce) {
  // Without SPECIAL-USE the plain LIST is used, and each selectable folder then gets its own
  // STATUS command. All four commands go out before any answer is read. The replies come mixed
  // with unsolicited data such as "* 6 EXISTS", which must not disturb the counts.
  ScriptedSession t(greeted("IMAP4rev1 LIST-STATUS", {
                                                         "C: A1 LIST \"\" \"*\"",
                                                         "S: * LIST (\\HasNoChildren) \".\" INBOX",
                                                         "S: * LIST (\\Noselect) \".\" Shared",
                                                         "S: * LIST (\\HasNoChildren) \".\" Drafts",
                                                         "S: * LIST (\\HasNoChildren) \".\" Gone",
                                                         "S: * LIST (\\HasNoChildren) \".\" \"Entw&APw-rfe\"",
                                                         "S: A1 OK List completed",
                                                         // No STATUS for the \Noselect folder; the rest in one write.
                                                         "C: A2 STATUS \"INBOX\" (MESSAGES UNSEEN)",
                                                         "C: A3 STATUS \"Drafts\" (MESSAGES UNSEEN)",
                                                         "C: A4 STATUS \"Gone\" (MESSAGES UNSEEN)",
                                                         "C: A5 STATUS \"Entw&APw-rfe\" (MESSAGES UNSEEN)",
                                                         "S: * STATUS Inbox (MESSAGES 5 UNSEEN 2)",
                                                         "S: A2 OK Status completed",
                                                         "S: * 6 EXISTS",
                                                         "S: * STATUS Drafts (MESSAGES 1 UNSEEN 0)",
                                                         "S: A3 OK Status completed",
                                                         "S: A4 NO [NONEXISTENT] Mailbox doesn't exist: Gone",
                                                         "S: * STATUS \"Entw&APw-rfe\" (MESSAGES 7 UNSEEN 7)",
                                                         "S: A5 OK Status completed",
                                                     }));
  ASSERT_TRUE(t.run(t.session->read_greeting()));
  auto r = t.run(imap_list_folders(*t.session));
  ASSERT_TRUE(r) << r.error().display();
  auto f = by_id(*r);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f["INBOX"].total, 5u);  // the server's "Inbox" is the INBOX
  EXPECT_EQ(f["INBOX"].unread, 2u);
  EXPECT_EQ(f["Drafts"].total, 1u);
  EXPECT_EQ(f["Gone"].total, 0u);  // refused: only its counts are lost
  // "Shared" is \Noselect: it got no STATUS but stays in the list, marked as not selectable.
  EXPECT_FALSE(f["Shared"].selectable);
  // The id keeps the name as listed in modified UTF-7; only the display name is decoded.
  EXPECT_EQ(f["Entw&APw-rfe"].name, "Entwürfe");
  EXPECT_EQ(f["Entw&APw-rfe"].unread, 7u);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// Both STATUS commands are pipelined. The connection ends after A2's answer while A3 is still
// open, and the whole listing fails with a connection error instead of returning the folders read
// so far.
TEST(MailboxScript, ConnectionLostDuringTheStatusesFailsTheListing) {
  ScriptedSession t(greeted("IMAP4rev1", {
                                             "C: A1 LIST \"\" \"*\"",
                                             "S: * LIST () \"/\" INBOX",
                                             "S: * LIST () \"/\" Drafts",
                                             "S: A1 OK List completed",
                                             "C: A2 STATUS \"INBOX\" (MESSAGES UNSEEN)",
                                             "C: A3 STATUS \"Drafts\" (MESSAGES UNSEEN)",
                                             "S: * STATUS INBOX (MESSAGES 5 UNSEEN 2)",
                                             "S: A2 OK Status completed",
                                             "EOF",
                                         }));
  ASSERT_TRUE(t.run(t.session->read_greeting()));
  auto r = t.run(imap_list_folders(*t.session));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_connection_error()) << r.error().display();
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ---------------------------------------------------------------- first page

TEST(MailboxScript, FirstPagePreviewsGoOutTogether) {
  // No greeting is scripted, so the session starts at the SELECT. The headers are literals of the
  // first FETCH, and their lengths are computed so that the {n} counts match.
  const std::string h1 =
      "From: Ann <ann@example.org>\r\nSubject: Plain\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n";
  const std::string h2 = "From: Bob <bob@example.org>\r\nSubject: Html\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\n";
  // "S|" lines are sent as raw bytes, so the closing ")" and CRLF after each literal are written
  // out.
  ScriptedSession t({
      "C: A1 SELECT \"INBOX\"",
      "S: * 2 EXISTS",
      "S: * OK [UIDVALIDITY 9] UIDs valid",
      "S: * OK [UIDNEXT 3] Predicted next UID",
      "S: A1 OK [READ-WRITE] Select completed",
      "C: A2 FETCH 1:2 (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])",
      "S: * 1 FETCH (UID 1 FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" BODYSTRUCTURE (\"TEXT\" \"PLAIN\" "
      "(\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 5 1) BODY[HEADER] {" +
          std::to_string(h1.size()) + "}",
      "S| " + h1 + ")\r\n",
      "S: * 2 FETCH (UID 2 FLAGS (\\Seen) INTERNALDATE \"01-Jan-2024 11:00:00 +0000\" BODYSTRUCTURE (\"TEXT\" \"HTML\" "
      "(\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 15 1) BODY[HEADER] {" +
          std::to_string(h2.size()) + "}",
      "S| " + h2 + ")\r\n",
      "S: A2 OK Fetch completed",
      // Both preview groups in one write, answered in one go.
      "C: A3 UID FETCH 1 (UID BODY.PEEK[1]<0.4096>)",
      "C: A4 UID FETCH 2 (UID BODY.PEEK[1]<0.48000>)",
      "S: * 2 FETCH (UID 2 BODY[1]<0> {15}",
      "S| <p>Hi there</p>)\r\n",
      "S: * 1 FETCH (FLAGS (\\Seen))",
      "S: * 1 FETCH (UID 1 BODY[1]<0> {5}",
      "S| Hello)\r\n",
      "S: A3 OK Fetch completed",
      "S: A4 OK Fetch completed",
  });
  // The plain-text part is fetched up to 4096 bytes and the HTML part up to 48000, one UID FETCH
  // per group. Both go out in one write. Replies arrive out of order, with a flags-only FETCH
  // without a UID between them that must not be taken for a preview.
  auto r = t.run(imap_list_messages(*t.session, "INBOX", 0, 200, std::nullopt));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->messages.size(), 2u);
  // The later message is listed first, and the HTML preview loses its tags.
  EXPECT_EQ(r->messages[0].id, "2");
  EXPECT_EQ(r->messages[0].preview, "Hi there");
  EXPECT_EQ(r->messages[1].id, "1");
  EXPECT_EQ(r->messages[1].preview, "Hello");
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// A NO to the preview fetch fails the whole page, and the server's text reaches the error.
TEST(MailboxScript, RefusedPreviewFetchFailsThePage) {
  const std::string h1 = "Subject: Plain\r\n\r\n";
  ScriptedSession t({
      "C: A1 SELECT \"INBOX\"",
      "S: * 1 EXISTS",
      "S: A1 OK [READ-WRITE] Select completed",
      "C: A2 FETCH 1:1 (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])",
      "S: * 1 FETCH (UID 1 FLAGS () BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1) BODY[HEADER] {" +
          std::to_string(h1.size()) + "}",
      "S| " + h1 + ")\r\n",
      "S: A2 OK Fetch completed",
      "C: A3 UID FETCH 1 (UID BODY.PEEK[1]<0.4096>)",
      "S: A3 NO Server busy",
  });
  auto r = t.run(imap_list_messages(*t.session, "INBOX", 0, 200, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find("Server busy"), std::string::npos) << r.error().display();
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// One message whose data the parser cannot read whole (a body structure
// nested deeper than the parser's limit, an item that never ends) is listed
// with what could be read of it; the page and the other messages stand.
TEST(MailboxScript, MessageReadOnlyInPartIsListedWithWhatCouldBeRead) {
  const std::string h1 = "Subject: Plain\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n";
  const std::string h2 = "Subject: Nested\r\nFrom: Deep <deep@example.org>\r\n\r\n";
  // There are 81 open parentheses. The text part closes the innermost, and the 80 " "MIXED")"
  // groups close the rest, so the structure is balanced but nested 81 deep.
  std::string nested = std::string(81, '(') + "\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < 80; ++i) nested += " \"MIXED\")";
  ScriptedSession t({
      "C: A1 SELECT \"INBOX\"",
      "S: * 3 EXISTS",
      "S: * OK [UIDVALIDITY 9] UIDs valid",
      "S: A1 OK [READ-WRITE] Select completed",
      "C: A2 FETCH 1:3 (UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])",
      "S: * 1 FETCH (UID 1 FLAGS () BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1) BODY[HEADER] {" +
          std::to_string(h1.size()) + "}",
      "S| " + h1 + ")\r\n",
      "S: * 2 FETCH (UID 2 FLAGS (\\Seen) INTERNALDATE \"02-Jan-2024 10:00:00 +0000\" BODYSTRUCTURE " + nested +
          " BODY[HEADER] {" + std::to_string(h2.size()) + "}",
      "S| " + h2 + ")\r\n",
      // An item that never ends: nothing after it can be told apart.
      "S: * 3 FETCH (UID 3 FLAGS () INTERNALDATE \"03-Jan-2024 10:00:00 +0000\" BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" "
      "NIL NIL NIL \"7BIT\" 5 1)",
      "S: A2 OK Fetch completed",
      "C: A3 UID FETCH 1 (UID BODY.PEEK[1]<0.4096>)",
      "S: * 1 FETCH (UID 1 BODY[1]<0> {5}",
      "S| Hello)\r\n",
      "S: A3 OK Fetch completed",
  });
  // Only message 1 gets a preview fetch; the two damaged messages get none.
  auto r = t.run(imap_list_messages(*t.session, "INBOX", 0, 50, std::nullopt));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->messages.size(), 3u);
  // The list runs newest first, so the third message leads.
  const auto& third = r->messages[0];
  EXPECT_EQ(third.id, "3");
  // Nothing of message 3 after its unclosed BODYSTRUCTURE can be parsed, so its subject is a
  // placeholder. UID, FLAGS and INTERNALDATE were read before that point and still count: FLAGS ()
  // makes it unread, and the date is rewritten from "03-Jan-2024 10:00:00 +0000".
  EXPECT_EQ(third.subject, "(unreadable message)");
  EXPECT_EQ(third.date, "2024-01-03T10:00:00+00:00");
  EXPECT_TRUE(third.unread);
  const auto& second = r->messages[1];
  EXPECT_EQ(second.id, "2");
  EXPECT_EQ(second.subject, "Nested");  // the header section after the unreadable structure
  EXPECT_FALSE(second.unread);
  // The unreadable structure yields no attachment.
  EXPECT_FALSE(second.has_attachments);
  EXPECT_EQ(r->messages[2].preview, "Hello");
  // There is one log entry per damaged message, and the first names the depth limit.
  ASSERT_EQ(t.logged.size(), 2u);
  EXPECT_NE(t.logged[0].find("nested too deep"), std::string::npos) << t.logged[0];
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ----------------------------------------------------------------- search

// Plain ASCII stays a quoted string; other text is named UTF-8 and goes out
// as a literal (synchronising unless the server offers LITERAL+).
TEST(MailboxScript, SearchTextOutsideAsciiIsSentAsUtf8Literal) {
  // Each case scripts its own session: a greeting with the case's capabilities, a SELECT of an
  // empty INBOX, then the search command as the case expects it.
  struct Case {
    const char* name;
    const char* caps;
    std::string query;
    std::vector<std::string> wire;
  };
  // The literal length counts bytes: "Résumé" is 8 bytes, since each é is two, and the two
  // Japanese characters are 6. With LITERAL+ the "{8+}" literal follows at once; without it the
  // client must wait for the server's "+" before sending the bytes. Quotes inside an ASCII query
  // are escaped with a backslash.
  const Case cases[] = {
      {"ascii", "IMAP4rev1 LITERAL+", "annual \"report\"", {"C: A2 UID SEARCH TEXT \"annual \\\"report\\\"\""}},
      {"accented, LITERAL+",
       "IMAP4rev1 LITERAL+",
       "R\xC3\xA9sum\xC3\xA9",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: R\xC3\xA9sum\xC3\xA9"}},
      {"Japanese, synchronising",
       "IMAP4rev1",
       "\xE4\xBC\x9A\xE8\xAD\xB0",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {6}", "S: + Ready for literal data", "C: \xE4\xBC\x9A\xE8\xAD\xB0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = greeted(c.caps, {"C: A1 SELECT \"INBOX\"", "S: * 0 EXISTS", "S: A1 OK done"});
    lines.insert(lines.end(), c.wire.begin(), c.wire.end());
    lines.push_back("S: * SEARCH");
    lines.push_back("S: A2 OK Search completed");
    ScriptedSession t(lines);
    ASSERT_TRUE(t.run(t.session->read_greeting()));
    auto r = t.run(providers::imap_search(*t.session, "INBOX", c.query));
    ASSERT_TRUE(r) << r.error().display();
    // An empty SEARCH reply gives a total of 0.
    EXPECT_EQ(r->total, 0u);
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

// ------------------------------------------------------------- whole message

TEST(MailboxScript, WholeMessageIsTheResponseWithTheBodyAmongUnsolicitedOnes) {
  // The SELECT and the UID FETCH are written together. Before the answer with BODY[] come a
  // flags-only FETCH of UID 7, another message's flags and an EXISTS; none of them ends the wait.
  // The body literal then arrives in two pieces, 10 bytes and the rest, and must be joined whole.
  const std::string body = "Subject: Hi\r\n\r\nHello\r\n";
  ScriptedSession t({
      // The SELECT and the fetch in one write.
      "C: A1 SELECT \"INBOX\"",
      "C: A2 UID FETCH 7 (UID FLAGS BODY.PEEK[])",
      "S: * 3 EXISTS",
      "S: A1 OK [READ-WRITE] Select completed",
      "S: * 2 FETCH (UID 7 FLAGS (\\Flagged))",  // a flag change of the same message
      "S: * 1 FETCH (UID 3 FLAGS (\\Seen))",     // another message's
      "S: * 4 EXISTS",
      "S: * 2 FETCH (UID 7 FLAGS (\\Flagged \\Seen) BODY[] {" + std::to_string(body.size()) + "}",
      "S| " + body.substr(0, 10),
      "S| " + body.substr(10) + ")\r\n",
      "S: A2 OK Fetch completed",
  });
  // The UID is passed as the string "7" and appears as is in the UID FETCH.
  auto r = t.run(imap_fetch_full_message(*t.session, "INBOX", "7"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->raw, body);
  // The flags come from the response that carries the body: \Seen there makes the message read,
  // and \Flagged gives it a flag colour.
  EXPECT_FALSE(r->unread);
  EXPECT_TRUE(r->flag_color.has_value());
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// The fetch completes OK, but no response carries UID 7. The flags of UID 3 do not count, so the
// result is "Message not found".
TEST(MailboxScript, WholeMessageExpungedMeanwhileIsNotFound) {
  ScriptedSession t({
      "C: A1 SELECT \"INBOX\"",
      "C: A2 UID FETCH 7 (UID FLAGS BODY.PEEK[])",
      "S: * 3 EXISTS",
      "S: A1 OK [READ-WRITE] Select completed",
      "S: * 1 FETCH (UID 3 FLAGS (\\Seen))",
      "S: A2 OK Fetch completed",
  });
  auto r = t.run(imap_fetch_full_message(*t.session, "INBOX", "7"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Message not found");
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// The fetch went out behind the SELECT; with the SELECT refused no mailbox
// is selected, and the SELECT's answer is the one that counts.
TEST(MailboxScript, WholeMessageOfAFolderThatCannotBeSelectedReportsTheSelect) {
  ScriptedSession t({
      "C: A1 SELECT \"Gone\"",
      "C: A2 UID FETCH 7 (UID FLAGS BODY.PEEK[])",
      "S: A1 NO [NONEXISTENT] Mailbox doesn't exist: Gone",
      "S: A2 BAD No mailbox selected",
  });
  auto r = t.run(imap_fetch_full_message(*t.session, "Gone", "7"));
  ASSERT_FALSE(r);
  // The BAD to the fetch is consumed, yet the reported error carries the SELECT's NO text.
  EXPECT_NE(r.error().display().find("Mailbox doesn't exist"), std::string::npos) << r.error().display();
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

}  // namespace
}  // namespace qv::test
