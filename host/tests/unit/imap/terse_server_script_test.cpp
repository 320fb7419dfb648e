// Servers that say less than the usual ones, or say it otherwise: no
// capability list unless asked, a charset refused, counts answered under
// another spelling or not at all, a message whose data reads only in part,
// and lines during IDLE that were not asked for.
#include <gtest/gtest.h>

#include <map>

#include "providers/imap/mailbox_ops.hpp"
#include "support/scripted_stream.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------- capabilities

// What the mail operations send depends on the list of the authenticated
// state, whether the server announces it unasked or not.
TEST(TerseServerScript, LoginLearnsTheCapabilitiesAMoveDependsOn) {
  // login is the exchange up to the end of authentication, next_tag the first tag after it, and
  // expunge the command the move's fallback ends with.
  struct Case {
    const char* name;
    std::vector<std::string> login;  // greeting and login exchange, tags A1..
    int next_tag;
    const char* expunge;  // how the fallback removes the moved message
  };
  // When neither the greeting nor the login brings a list, CAPABILITY is written right behind the
  // LOGIN, before its OK. When only the greeting had one, it is asked after the OK, because the
  // list from before authentication is not taken for the one after. A list in the LOGIN's OK code,
  // or as untagged data during it, saves the question, so next_tag is 2.
  const Case cases[] = {
      {"nothing announced unasked: asked behind the LOGIN",
       {"S: * OK ready", "C: A1 LOGIN \"ann\" \"pw\"", "C: A2 CAPABILITY", "S: A1 OK Logged in",
        "S: * CAPABILITY IMAP4rev1 UIDPLUS", "S: A2 OK done"},
       3,
       "UID EXPUNGE 7"},
      {"the greeting's list only: asked after the LOGIN",
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A1 LOGIN \"ann\" \"pw\"", "S: A1 OK Logged in",
        "C: A2 CAPABILITY", "S: * CAPABILITY IMAP4rev1 UIDPLUS", "S: A2 OK done"},
       3,
       "UID EXPUNGE 7"},
      {"announced in the LOGIN's answer: not asked",
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A1 LOGIN \"ann\" \"pw\"",
        "S: A1 OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in"},
       2,
       "UID EXPUNGE 7"},
      {"announced as untagged data of the LOGIN: not asked",
       {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: A1 LOGIN \"ann\" \"pw\"",
        "S: * CAPABILITY IMAP4rev1 UIDPLUS", "S: A1 OK Logged in"},
       2,
       "UID EXPUNGE 7"},
      // Without UIDPLUS there is no other way (and another client's
      // \Deleted messages go with it).
      {"no UIDPLUS at all",
       {"S: * OK ready", "C: A1 LOGIN \"ann\" \"pw\"", "C: A2 CAPABILITY", "S: A1 OK Logged in",
        "S: * CAPABILITY IMAP4rev1", "S: A2 OK done"},
       3,
       "EXPUNGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.login;
    int tag = c.next_tag;
    // next hands out tags in turn from next_tag, so the five commands of the move get consecutive
    // tags after the login's.
    auto next = [&] { return "A" + std::to_string(tag++); };
    const std::string select = next(), move = next(), copy = next(), store = next(), expunge = next();
    // The server refuses UID MOVE with BAD, so the move falls back to UID COPY, then marks the
    // message \Deleted with UID STORE, then expunges. That is UID EXPUNGE 7 when UIDPLUS was
    // listed, and a plain EXPUNGE otherwise.
    for (const std::string& l : std::vector<std::string>{
             "C: " + select + " SELECT \"INBOX\"", "S: * 3 EXISTS", "S: " + select + " OK [READ-WRITE] done",
             "C: " + move + " UID MOVE 7 \"Archive\"", "S: " + move + " BAD Unknown command MOVE",
             "C: " + copy + " UID COPY 7 \"Archive\"", "S: " + copy + " OK done",
             "C: " + store + " UID STORE 7 +FLAGS.SILENT (\\Deleted)", "S: " + store + " OK done",
             "C: " + expunge + " " + c.expunge, "S: * 2 EXPUNGE", "S: " + expunge + " OK done"})
      lines.push_back(l);
    ScriptedSession t(lines);
    ASSERT_TRUE(t.run(t.session->read_greeting()));
    auto login = t.run(t.session->login("ann", "pw"));
    ASSERT_TRUE(login) << login.error().display();
    // imap_move_messages selects INBOX itself, so the SELECT is the first command after the login.
    auto moved = t.run(providers::imap_move_messages(*t.session, "INBOX", {"7"}, "Archive"));
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

TEST(TerseServerScript, RefusedLoginAsksNothingMore) {
  // A refused LOGIN ends the exchange: no CAPABILITY follows, and the error keeps the response
  // code without its brackets.
  ScriptedSession t({"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LOGIN \"ann\" \"pw\"",
                     "S: A1 NO [AUTHENTICATIONFAILED] Authentication failed."});
  ASSERT_TRUE(t.run(t.session->read_greeting()));
  auto login = t.run(t.session->login("ann", "pw"));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().code, "AUTHENTICATIONFAILED");
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(TerseServerScript, Xoauth2WithoutAListAsksForIt) {
  // The greeting has no list and the AUTHENTICATE's OK carries none, so CAPABILITY is asked as A2
  // after it, and UNSELECT is known from that reply.
  ScriptedSession t({
      "S: * OK ready",
      "C: A1 AUTHENTICATE XOAUTH2",
      "S: +",
      "C: dXNlcj1hQGIuYwFhdXRoPUJlYXJlciB0b2sBAQ==",
      "S: A1 OK Success",
      "C: A2 CAPABILITY",
      "S: * CAPABILITY IMAP4rev1 UNSELECT",
      "S: A2 OK done",
  });
  ASSERT_TRUE(t.run(t.session->read_greeting()));
  ASSERT_TRUE(t.run(t.session->authenticate_xoauth2("a@b.c", "tok")));
  EXPECT_TRUE(t.session->has_capability("UNSELECT"));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ------------------------------------------------------------------ search

TEST(TerseServerScript, SearchInACharsetTheServerRefuses) {
  // The query is 8 bytes, the count in the {8+} markers below.
  const std::string query = "R\xC3\xA9sum\xC3\xA9";
  struct Case {
    const char* name;
    std::vector<std::string> wire;
    const char* error;  // none: the search answers (no hits)
  };
  // The first try names CHARSET UTF-8 and sends the text as a LITERAL+ literal. Only a NO with the
  // BADCHARSET code, matched in any letter case, brings a second try without CHARSET, with the
  // text quoted. A second refusal, NO with BADCHARSET or BAD, gives the fixed message; any other
  // NO is reported as it came.
  const Case cases[] = {
      {"UTF-8 accepted",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: " + query, "S: * SEARCH", "S: A2 OK Search completed"},
       nullptr},
      {"BADCHARSET, then the quoted form",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: " + query, "S: A2 NO [BADCHARSET (US-ASCII)] Unsupported",
        "C: A3 UID SEARCH TEXT \"" + query + "\"", "S: * SEARCH", "S: A3 OK Search completed"},
       nullptr},
      {"BADCHARSET on both",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: " + query, "S: A2 NO [BADCHARSET (US-ASCII)] Unsupported",
        "C: A3 UID SEARCH TEXT \"" + query + "\"", "S: A3 NO [BADCHARSET (US-ASCII)] Unsupported"},
       "Search failed: the mail server can't search for text with these characters"},
      {"BADCHARSET, then the quoted form refused",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: " + query, "S: A2 NO [badcharset] Unsupported",
        "C: A3 UID SEARCH TEXT \"" + query + "\"", "S: A3 BAD 8-bit data in a quoted string"},
       "Search failed: the mail server can't search for text with these characters"},
      // Only a refused charset is tried again.
      {"another refusal",
       {"C: A2 UID SEARCH CHARSET UTF-8 TEXT {8+}", "C: " + query, "S: A2 NO Search too expensive"},
       "IMAP error: no response: code: none, info: Search too expensive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // LITERAL+ in the greeting lets the literal go out as {8+} without waiting; imap_search
    // selects INBOX first, as A1.
    std::vector<std::string> lines{"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready", "C: A1 SELECT \"INBOX\"",
                                   "S: * 0 EXISTS", "S: A1 OK done"};
    lines.insert(lines.end(), c.wire.begin(), c.wire.end());
    ScriptedSession t(lines);
    ASSERT_TRUE(t.run(t.session->read_greeting()));
    auto r = t.run(providers::imap_search(*t.session, "INBOX", query));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().display();
      // The SEARCH reply lists no UIDs, so total is 0.
      EXPECT_EQ(r->total, 0u);
    }
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

// ------------------------------------------------------------ folder counts

struct Counts {
  bool known;
  uint32_t total;
  uint32_t unread;
  bool operator==(const Counts&) const = default;
};

// Keys the counts by folder id and leaves out folders that cannot be selected.
std::map<std::string, Counts> counts_of(const std::vector<mail::Folder>& folders) {
  std::map<std::string, Counts> out;
  for (const auto& f : folders)
    if (f.selectable) out[f.id] = {f.counts_known, f.total, f.unread};
  return out;
}

// Counts are matched to folders by the name each answer carries, as IMAP
// compares names; a folder without an answer has no counts, not 0 and 0.
TEST(TerseServerScript, CountsFindTheirFolderHoweverTheServerSpellsIt) {
  // Lists and lists are two folders that differ only in letter case, and the last name is listed
  // quoted, in its modified UTF-7 form.
  const std::vector<std::string> list = {
      "S: * LIST () \"/\" INBOX",
      "S: * LIST () \"/\" Lists",
      "S: * LIST () \"/\" lists",
      "S: * LIST () \"/\" Archive/2024",
      "S: * LIST () \"/\" \"Entw&APw-rfe\"",
  };
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // STATUS data, in the order given
    std::map<std::string, Counts> want;
  };
  // The expectations set the matching. An answer spelled exactly as a folder goes to that folder.
  // An answer in another letter case goes to a folder with no answer yet, so "archive/2024" and
  // "inbox" find theirs, and "LISTS" goes to Lists, the first listed, leaving lists without
  // counts. An answer in decoded form still finds the folder listed in encoded form.
  const Case cases[] = {
      {"spelled as listed",
       {"* STATUS INBOX (MESSAGES 5 UNSEEN 2)", "* STATUS Lists (MESSAGES 3 UNSEEN 1)",
        "* STATUS lists (MESSAGES 4 UNSEEN 0)", "* STATUS Archive/2024 (MESSAGES 9 UNSEEN 0)",
        "* STATUS \"Entw&APw-rfe\" (MESSAGES 7 UNSEEN 7)"},
       {{"INBOX", {true, 5, 2}},
        {"Lists", {true, 3, 1}},
        {"lists", {true, 4, 0}},
        {"Archive/2024", {true, 9, 0}},
        {"Entw&APw-rfe", {true, 7, 7}}}},
      {"echoed in another letter case, in another order",
       {"* STATUS \"Entw&APw-rfe\" (MESSAGES 7 UNSEEN 7)", "* STATUS archive/2024 (MESSAGES 9 UNSEEN 0)",
        "* STATUS lists (MESSAGES 4 UNSEEN 0)", "* STATUS Lists (MESSAGES 3 UNSEEN 1)",
        "* STATUS inbox (MESSAGES 5 UNSEEN 2)"},
       {{"INBOX", {true, 5, 2}},
        {"Lists", {true, 3, 1}},
        {"lists", {true, 4, 0}},
        {"Archive/2024", {true, 9, 0}},
        {"Entw&APw-rfe", {true, 7, 7}}}},
      {"echoed decoded from modified UTF-7",
       {"* STATUS INBOX (MESSAGES 5 UNSEEN 2)", "* STATUS Lists (MESSAGES 3 UNSEEN 1)",
        "* STATUS lists (MESSAGES 4 UNSEEN 0)", "* STATUS Archive/2024 (MESSAGES 9 UNSEEN 0)",
        "* STATUS \"Entw\xC3\xBCrfe\" (MESSAGES 7 UNSEEN 7)"},
       {{"INBOX", {true, 5, 2}},
        {"Lists", {true, 3, 1}},
        {"lists", {true, 4, 0}},
        {"Archive/2024", {true, 9, 0}},
        {"Entw&APw-rfe", {true, 7, 7}}}},
      {"answers left out",
       {"* STATUS INBOX (MESSAGES 5 UNSEEN 2)", "* STATUS LISTS (MESSAGES 3 UNSEEN 1)"},
       {{"INBOX", {true, 5, 2}},
        {"Lists", {true, 3, 1}},
        {"lists", {false, 0, 0}},
        {"Archive/2024", {false, 0, 0}},
        {"Entw&APw-rfe", {false, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pipelined STATUS commands, every reply after all of them went out.
    std::vector<std::string> lines{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LIST \"\" \"*\""};
    lines.insert(lines.end(), list.begin(), list.end());
    lines.push_back("S: A1 OK done");
    // The five STATUS commands, A2 to A6, are all written before any answer is read; then come the
    // answers, then the five tagged OKs.
    int tag = 2;
    for (const char* name : {"INBOX", "Lists", "lists", "Archive/2024", "Entw&APw-rfe"})
      lines.push_back("C: A" + std::to_string(tag++) + " STATUS \"" + name + "\" (MESSAGES UNSEEN)");
    for (const auto& a : c.answers) lines.push_back("S: " + a);
    // One tagged OK for each of A2 to A6, whether or not STATUS data was given for it.
    for (int tag = 2; tag <= 6; ++tag) lines.push_back("S: A" + std::to_string(tag) + " OK done");
    ScriptedSession t(lines);
    ASSERT_TRUE(t.run(t.session->read_greeting()));
    auto r = t.run(providers::imap_list_folders(*t.session));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(counts_of(*r), c.want);
    EXPECT_TRUE(t.script->finished()) << t.script->describe();

    // The same answers inside a LIST-STATUS reply.
    std::vector<std::string> ls{"S: * OK [CAPABILITY IMAP4rev1 LIST-STATUS SPECIAL-USE] ready",
                                "C: A1 LIST \"\" \"*\" RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))"};
    ls.insert(ls.end(), list.begin(), list.end());
    for (const auto& a : c.answers) ls.push_back("S: " + a);
    ls.push_back("S: A1 OK done");
    ScriptedSession u(ls);
    ASSERT_TRUE(u.run(u.session->read_greeting()));
    auto with_list_status = u.run(providers::imap_list_folders(*u.session));
    ASSERT_TRUE(with_list_status) << with_list_status.error().display();
    EXPECT_EQ(counts_of(*with_list_status), c.want);
    EXPECT_TRUE(u.script->finished()) << u.script->describe();
  }
}

// ------------------------------------------------------------ whole message

// A message whose response reads only in part keeps the body it had, and
// one whose body cannot be read is an error, never an empty source.
TEST(TerseServerScript, WholeMessageReadInPartKeepsItsBody) {
  // big repeats the alphabet so a misplaced byte fails the compare. raw points to the expected
  // source, or is null where the fetch must fail.
  std::string big(70'000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  const std::string small = "Subject: Hi\r\n\r\nHello\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> response;
    const std::string* raw;  // none: an error
  };
  // An INTERNALDATE of "bogus" cannot be read, but it comes after the body has been read, so the
  // body is kept. In the last case the section spec <x> itself cannot be read, so there is no body
  // and the fetch is an error.
  const Case cases[] = {
      {"an unreadable item after a large body",
       {"S| * 1 FETCH (UID 7 FLAGS (\\Seen) BODY[] {70000}\r\n" + big + " INTERNALDATE bogus)\r\n"},
       &big},
      {"the same cut across reads",
       {"S| * 1 FETCH (UID 7 FLAGS (\\Seen) BODY[] {70000}\r\n" + big.substr(0, 30'000),
        "S| " + big.substr(30'000) + " INTERNALDATE", "S|  bogus)\r\n"},
       &big},
      {"an unreadable item after a small body",
       {"S| * 1 FETCH (UID 7 FLAGS (\\Seen) BODY[] {" + std::to_string(small.size()) + "}\r\n" + small +
        " INTERNALDATE bogus)\r\n"},
       &small},
      {"the body itself unreadable", {"S| * 1 FETCH (UID 7 FLAGS (\\Seen) BODY[]<x> {5}\r\nhello)\r\n"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The SELECT and the UID FETCH are written together, before the SELECT's reply, and A1's OK
    // then comes ahead of the fetch's data.
    std::vector<std::string> lines{"C: A1 SELECT \"INBOX\"", "C: A2 UID FETCH 7 (UID FLAGS BODY.PEEK[])",
                                   "S: * 3 EXISTS", "S: A1 OK [READ-WRITE] done"};
    lines.insert(lines.end(), c.response.begin(), c.response.end());
    lines.push_back("S: A2 OK Fetch completed");
    ScriptedSession t(lines);
    auto r = t.run(providers::imap_fetch_full_message(*t.session, "INBOX", "7"));
    if (c.raw) {
      ASSERT_TRUE(r) << r.error().display();
      // EXPECT_TRUE on the comparison keeps a failure from printing the whole body; the size is
      // printed instead.
      EXPECT_TRUE(r->raw == *c.raw) << r->raw.size() << " bytes";
      // The response's FLAGS include \Seen, so the message is not unread.
      EXPECT_FALSE(r->unread);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), "IMAP error: parse: the message's source could not be read");
    }
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

// ---------------------------------------------------------------------- IDLE

// Only untagged data ends the wait, or the server's own end of the IDLE,
// after which no DONE goes out; how the server ended it is kept, so a
// refusal is told from a normal end.
TEST(TerseServerScript, IdleHearsWhatItDidNotAskFor) {
  using net::imap::Status;
  // during is what the server sends after the "+", and data is the count the first wait returns.
  // ended is empty while the IDLE is still the client's to end.
  struct Case {
    const char* name;
    std::vector<std::string> during;  // what the server sends while idling
    size_t data;                      // untagged responses answered
    bool still_idling;
    std::optional<Status> ended;  // the status the server ended the IDLE with
  };
  // A tagged reply for a tag not in flight (A0) and a second "+" are passed over without ending
  // the wait; only the EXISTS ends it. The IDLE's own tagged reply, A1, ends it from the server's
  // side, and its status, Ok or No, is kept.
  const Case cases[] = {
      {"a late reply of another command, then data", {"S: A0 OK late", "S: * 4 EXISTS"}, 1, true, std::nullopt},
      {"a continuation request, then data", {"S: + still here", "S: * 4 EXISTS"}, 1, true, std::nullopt},
      {"both in one read, then data", {"S| A0 OK late\r\n+ idling\r\n", "S: * 4 EXISTS"}, 1, true, std::nullopt},
      {"the IDLE's own reply", {"S: A1 OK Idle timed out"}, 0, false, Status::Ok},
      {"data with the IDLE's own reply", {"S| * 4 EXISTS\r\nA1 OK Idle ended\r\n"}, 1, false, Status::Ok},
      {"the IDLE refused late", {"S: A1 NO Idle time exceeded"}, 0, false, Status::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines{"C: A1 IDLE", "S: + idling"};
    lines.insert(lines.end(), c.during.begin(), c.during.end());
    // DONE and its OK are scripted only while the IDLE is still running; after the server has
    // ended it, no DONE may be written.
    if (c.still_idling) lines.insert(lines.end(), {"C: DONE", "S: A1 OK Idle completed"});
    lines.insert(lines.end(), {"C: A2 NOOP", "S: A2 OK done"});
    ScriptedSession t(lines);
    ASSERT_TRUE(t.run(t.session->idle_start(1s)));
    auto got = t.run(t.session->idle_wait(10s));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->size(), c.data);
    EXPECT_EQ(t.session->idling(), c.still_idling);
    const auto& ended = t.session->idle_ended();
    EXPECT_EQ(ended ? std::optional<Status>(ended->status) : std::nullopt, c.ended);
    // idle_done must succeed in both states, writing DONE only when still idling. The NOOP that
    // follows gets A2 either way, which shows the session is still in step.
    auto done = t.run(t.session->idle_done(1s));
    EXPECT_TRUE(done) << done.error().display();
    EXPECT_TRUE(t.run(t.session->noop(1s)));
    EXPECT_FALSE(t.broken->load());
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

}  // namespace
}  // namespace qv::test
