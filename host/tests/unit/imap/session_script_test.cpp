// The IMAP session engine driven by scripts of server lines and expected
// client lines: what it writes, how it matches replies to commands, and how
// it reads what servers really send (unsolicited data mid-command,
// continuation requests, BYE, literals cut across reads, NO and BAD, and
// lines it cannot parse).
#include <gtest/gtest.h>

#include "support/scripted_stream.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using net::imap::ImapError;
using net::imap::Session;

using Scripted = ScriptedSession;

// Builds a command that is only its name, for the calls that take ready-built commands (run with a
// sink, pipeline). The builder's result is dereferenced, so every name passed here must build.
net::imap::Command simple(const char* name) { return *net::imap::CommandBuilder(name).build(); }

// ------------------------------------------------------------ unsolicited data

TEST(SessionScript, UnsolicitedResponsesMidCommandReachTheCommandsSink) {
  // Seven untagged lines come between the SELECT and its tagged OK, and all of them must reach the
  // select's result. EXISTS is taken as it arrives: 3, then the EXPUNGE, then 2, which leaves
  // exists at 2. The two OK lines give their response codes, UIDVALIDITY 7 and UIDNEXT 12.
  Scripted t({
      "C: A1 SELECT \"INBOX\"",
      "S: * 1 FETCH (FLAGS (\\Seen))",
      "S: * 3 EXISTS",
      "S: * 0 RECENT",
      "S: * OK [UIDVALIDITY 7] UIDs valid",
      "S: * 2 EXPUNGE",
      "S: * 2 EXISTS",
      "S: * OK [UIDNEXT 12] Predicted next UID",
      "S: A1 OK [READ-WRITE] Select completed",
  });
  auto info = t.run(t.session->select("INBOX"));
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->exists, 2u);  // the last EXISTS counts
  EXPECT_EQ(info->uid_validity, 7u);
  EXPECT_EQ(info->uid_next, 12u);
  // Each test ends by requiring the whole script to be used up. A write the script did not expect
  // fails the test, and so does one it expected and never got; describe() is printed to show where
  // it stopped.
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, CapabilityDataMidCommandIsNoted) {
  // The CAPABILITY data arrives inside a NOOP, not in answer to a CAPABILITY command, and is still
  // recorded. The server sent "IDLE" and the lookup below asks for "idle", so names must compare
  // without regard to letter case.
  Scripted t({
      "C: A1 NOOP",
      "S: * CAPABILITY IMAP4rev1 IDLE LITERAL+",
      "S: A1 OK done",
  });
  ASSERT_TRUE(t.run(t.session->noop()));
  EXPECT_TRUE(t.session->has_capability("idle"));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ------------------------------------------------------ continuation requests

TEST(SessionScript, SynchronisingLiteralWaitsForTheContinuation) {
  // {5} is a synchronising literal, 5 being the length of "hello". The client must stop after the
  // line with the marker and write the data only once the server's "+" arrives, since the script
  // expects "hello" only after the "+".
  Scripted t({
      "C: A1 APPEND \"Drafts\" (\\Draft) {5}",
      "S: + Ready for literal data",
      "C: hello",
      "S: A1 OK [APPENDUID 38505 3955] Append completed",
  });
  // The result nests two levels: the outer one is the command's success, and the inner one holds
  // the APPENDUID code of the tagged OK when there is one, here validity 38505 and UID 3955.
  auto r = t.run(t.session->append("Drafts", "\\Draft", "hello"));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->uid_validity, 38505u);
  EXPECT_EQ((*r)->uid, 3955u);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, LiteralPlusSendsTheLiteralWithoutWaiting) {
  // After CAPABILITY lists LITERAL+, the marker is written as {5+} and the data follows straight
  // away, with no "+" from the server between. Tags count up over the session, so the APPEND is
  // A2.
  Scripted t({
      "C: A1 CAPABILITY",
      "S: * CAPABILITY IMAP4rev1 LITERAL+",
      "S: A1 OK done",
      "C: A2 APPEND \"Drafts\" {5+}",
      "C: hello",
      "S: A2 OK Append completed",
  });
  ASSERT_TRUE(t.run(t.session->capability()));
  auto r = t.run(t.session->append("Drafts", "", "hello"));
  ASSERT_TRUE(r) << r.error().display();
  // The OK carries no APPENDUID, so the append succeeds with an empty inner value.
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, CommandRefusedBeforeItsLiteralIsNotSent) {
  // The tagged NO comes where the "+" would, so "hello" must never be written: the next client
  // line the script expects is A2 NOOP, which the literal's bytes would not match. The failure is
  // reported with the Append kind, not the plain No kind.
  Scripted t({
      "C: A1 APPEND \"Gone\" {5}",
      "S: A1 NO [TRYCREATE] Mailbox doesn't exist",
      "C: A2 NOOP",
      "S: A2 OK done",
  });
  auto r = t.run(t.session->append("Gone", "", "hello"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Append);
  // The session is still in step.
  EXPECT_TRUE(t.run(t.session->noop()));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// A "+" that carries data after the initial response is taken as the server's error challenge. The
// client answers it with an empty line, then reads on to the tagged NO. The untagged CAPABILITY
// between is passed over, and the error text keeps both the response code and the server's words.
TEST(SessionScript, Xoauth2AnswersTheErrorChallengeWithAnEmptyLine) {
  // base64 of "user=a@b.c\x01auth=Bearer tok\x01\x01"
  Scripted t({
      "C: A1 AUTHENTICATE XOAUTH2",
      "S: + ",
      "C: dXNlcj1hQGIuYwFhdXRoPUJlYXJlciB0b2sBAQ==",
      "S: + eyJzdGF0dXMiOiI0MDEifQ==",
      "C: ",
      "S: * CAPABILITY IMAP4rev1",
      "S: A1 NO [AUTHENTICATIONFAILED] Invalid credentials (failure)",
  });
  auto r = t.run(t.session->authenticate_xoauth2("a@b.c", "tok"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::No);
  EXPECT_NE(r.error().text.find("AUTHENTICATIONFAILED"), std::string::npos) << r.error().text;
  EXPECT_NE(r.error().text.find("Invalid credentials"), std::string::npos) << r.error().text;
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, Xoauth2SuccessTakesTheCapabilitiesOfTheReply) {
  // Here the first continuation is a bare "+" with no trailing space, where the previous test sent
  // "+ ", and both are accepted. The list in the tagged OK's response code is taken up, so MOVE is
  // found without asking.
  Scripted t({
      "C: A1 AUTHENTICATE XOAUTH2",
      "S: +",
      "C: dXNlcj1hQGIuYwFhdXRoPUJlYXJlciB0b2sBAQ==",
      "S: A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in",
  });
  ASSERT_TRUE(t.run(t.session->authenticate_xoauth2("a@b.c", "tok")));
  EXPECT_TRUE(t.session->has_capability("MOVE"));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ---------------------------------------------------------------------- BYE

TEST(SessionScript, ByeThenCloseFailsTheCommandAndMarksTheSessionBroken) {
  // The BYE is untagged and is followed by the end of the stream before A1's tagged reply. The
  // command fails as an I/O error with that fixed message, and the shared broken flag is set.
  Scripted t({
      "C: A1 NOOP",
      "S: * BYE Server shutting down",
      "EOF",
  });
  auto r = t.run(t.session->noop());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Io);
  EXPECT_EQ(r.error().io.message, "The mail server closed the connection");
  EXPECT_TRUE(t.broken->load());
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, ByeDuringIdleIsDeliveredThenTheEndIsAnError) {
  // During IDLE a BYE is not an error by itself. The first wait hands it back as ordinary untagged
  // data with status Bye; only the next wait meets the end of the stream, which is reported as
  // UnexpectedEof.
  Scripted t({
      "C: A1 IDLE",
      "S: + idling",
      "S: * BYE Disconnected for inactivity",
      "EOF",
  });
  ASSERT_TRUE(t.run(t.session->idle_start(1s)));
  auto got = t.run(t.session->idle_wait(std::nullopt));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  auto* st = std::get_if<net::imap::StatusText>(&(*got)[0].data);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->status, net::imap::Status::Bye);
  auto end = t.run(t.session->idle_wait(std::nullopt));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().io.kind, IoError::Kind::UnexpectedEof);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ------------------------------------------------- literals across reads

TEST(SessionScript, LiteralsSplitAcrossReadsAreJoined) {
  // Each element of server is one read. The literal {12} counts "Hello,\r\nBob!" as 6 + 2 + 4 = 12
  // bytes, so the cuts below fall in the marker, before its CRLF, inside the data and after it.
  struct Case {
    const char* name;
    std::vector<std::string> server;  // the FETCH response, cut into reads
  };
  // In the first case the reads "{1" and "2}" must be joined before the count 12 is taken from the
  // marker.
  const Case cases[] = {
      {"cut inside the marker", {"S| * 1 FETCH (UID 7 BODY[] {1", "S| 2}\r\nHello,\r\nBob!)\r\n"}},
      {"cut before the CRLF after the marker", {"S| * 1 FETCH (UID 7 BODY[] {12}", "S| \r\nHello,\r\nBob!)\r\n"}},
      {"cut inside the data", {"S| * 1 FETCH (UID 7 BODY[] {12}\r\nHel", "S| lo,\r", "S| \nBob!)\r\n"}},
      {"cut after the data", {"S| * 1 FETCH (UID 7 BODY[] {12}\r\nHello,\r\nBob!", "S| )", "S| \r\n"}},
      {"one byte at a time",
       [] {
         std::vector<std::string> v;
         // One read for every byte of the same response, including the CR and LF of each line end.
         for (char c : std::string("* 1 FETCH (UID 7 BODY[] {12}\r\nHello,\r\nBob!)\r\n"))
           v.push_back("S| " + std::string(1, c));
         return v;
       }()},
  };
  for (const auto& c : cases) {
    // Each case runs on a fresh script: the command, the cut reads, then the tagged OK as a whole
    // line.
    std::vector<std::string> lines{"C: A1 UID FETCH 7 (UID BODY.PEEK[])"};
    lines.insert(lines.end(), c.server.begin(), c.server.end());
    lines.push_back("S: A1 OK Fetch completed");
    Scripted t(lines);
    auto r = t.run(t.session->uid_fetch("7", "(UID BODY.PEEK[])"));
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    ASSERT_EQ(r->size(), 1u) << c.name;
    // The reply names BODY[], whose section spec is empty, so the body is looked up under "".
    const auto* body = (*r)[0].section("");
    ASSERT_NE(body, nullptr) << c.name;
    EXPECT_EQ(body->data, "Hello,\r\nBob!") << c.name;
    EXPECT_TRUE(t.script->finished()) << c.name << "\n" << t.script->describe();
  }
}

// A literal of a message's size is read into a string of its own; the
// response's text after it, the next literal and the next replies are read
// as usual, however the bytes were cut.
TEST(SessionScript, LargeLiteralIsReadApartAndTheResponseGoesOn) {
  // Both bodies repeat the alphabet, lower case in one and upper case in the other. A byte
  // dropped, doubled or taken from the wrong literal shifts the pattern and fails the compare.
  std::string big(70'000, '\0'), big2(80'000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  for (size_t i = 0; i < big2.size(); ++i) big2[i] = static_cast<char>('A' + i % 26);
  // {70000} is big's exact size; tail is the rest of the response after the literal.
  const std::string head = "* 1 FETCH (UID 7 BODY[] {70000}\r\n";
  const std::string tail = " FLAGS (\\Seen))\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> server;
    bool second;  // a second large literal, BODY[1]
  };
  // In "marker alone", the pieces are bytes 0 to 1,000, 1,000 to 41,000, and 41,000 to the end:
  // 1,000 + 40,000 + 29,000 = 70,000. In "the end of the data with the next reply", the tagged OK
  // comes in the same read as the literal's last bytes and must still be found.
  const Case cases[] = {
      {"in one piece with the rest", {"S| " + head + big + tail}, false},
      {"marker alone, the data in pieces",
       {"S| " + head, "S| " + big.substr(0, 1000), "S| " + big.substr(1000, 40'000), "S| " + big.substr(41'000) + tail},
       false},
      {"cut before the marker's CRLF",
       {"S| * 1 FETCH (UID 7 BODY[] {70000}", "S| \r\n" + big.substr(0, 5), "S| " + big.substr(5) + tail},
       false},
      {"the end of the data with the next reply",
       {"S| " + head + big.substr(0, 9), "S| " + big.substr(9) + tail + "A1 OK done\r\n"},
       false},
      {"two large literals", {"S| " + head + big + " BODY[1] {80000}\r\n" + big2 + tail}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines{"C: A1 UID FETCH 7 (UID FLAGS BODY.PEEK[])"};
    lines.insert(lines.end(), c.server.begin(), c.server.end());
    // That case's last read already holds "A1 OK done", so no separate tagged line is added for
    // it.
    if (std::string_view(c.name) != "the end of the data with the next reply") lines.push_back("S: A1 OK done");
    // A NOOP after the fetch passes only if no byte of the literal, the tail or the OK was left
    // unread to be taken as the NOOP's reply.
    lines.push_back("C: A2 NOOP");
    lines.push_back("S: A2 OK done");
    Scripted t(lines);
    auto r = t.run(t.session->uid_fetch("7", "(UID FLAGS BODY.PEEK[])"));
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    ASSERT_EQ(r->size(), 1u) << c.name;
    const auto& f = (*r)[0];
    ASSERT_NE(f.section(""), nullptr) << c.name;
    // EXPECT_TRUE on the comparison rather than EXPECT_EQ, so a failure does not print strings of
    // 70,000 bytes.
    EXPECT_TRUE(f.section("")->data == big) << c.name;
    if (c.second) {
      ASSERT_NE(f.section("1"), nullptr) << c.name;
      EXPECT_TRUE(f.section("1")->data == big2) << c.name;
    }
    EXPECT_EQ(f.flags, std::vector<std::string>{"\\Seen"}) << c.name;
    EXPECT_TRUE(t.run(t.session->noop())) << c.name;
    EXPECT_TRUE(t.script->finished()) << c.name << "\n" << t.script->describe();
  }
}

// Only a FETCH response's literal is taken apart: other data is kept as
// text, literal included.
TEST(SessionScript, LargeLiteralOfOtherDataStaysInItsText) {
  const std::string big(70'000, 'm');
  // The literal belongs to an ID response, not a FETCH. The command is run with a sink so the
  // untagged data can be inspected directly.
  Scripted t({"C: A1 NOOP", "S| * ID (\"note\" {70000}\r\n" + big + ")\r\n", "S: A1 OK done"});
  std::vector<net::imap::Untagged> seen;
  // run with a sink hands each untagged response of the command to the callback as it is read; the
  // callback moves it into seen.
  auto r = t.run(t.session->run(simple("NOOP"), [&](net::imap::Untagged&& u) { seen.push_back(std::move(u)); }));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(seen.size(), 1u);
  auto* other = std::get_if<net::imap::OtherData>(&seen[0].data);
  ASSERT_NE(other, nullptr);
  // The whole 70,000-byte literal must be found inside rest.
  EXPECT_NE(other->rest.find(big), std::string::npos);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// --------------------------------------------------------------- NO and BAD

TEST(SessionScript, TaggedNoAndBadBecomeErrorsAndTheSessionStaysInStep) {
  // display is the error as shown: the kind, then the response code (or "none" when the reply has
  // none), then the server's text.
  struct Case {
    const char* reply;
    ImapError::Kind kind;
    const char* display;
  };
  const Case cases[] = {
      {"A1 NO [NONEXISTENT] Mailbox doesn't exist: Gone", ImapError::Kind::No,
       "no response: code: NONEXISTENT, info: Mailbox doesn't exist: Gone"},
      {"A1 BAD Error in IMAP command SELECT: Invalid arguments.", ImapError::Kind::Bad,
       "bad response: code: none, info: Error in IMAP command SELECT: Invalid arguments."},
      {"A1 NO [ALREADYEXISTS] Mailbox already exists", ImapError::Kind::No,
       "no response: code: ALREADYEXISTS, info: Mailbox already exists"},
  };
  for (const auto& c : cases) {
    // The failed SELECT is tagged A1, and the NOOP that follows must still go out as A2 and get
    // its own OK. The broken flag stays clear for NO and BAD alike.
    Scripted t({"C: A1 SELECT \"Gone\"", std::string("S: ") + c.reply, "C: A2 NOOP", "S: A2 OK done"});
    auto r = t.run(t.session->select("Gone"));
    ASSERT_FALSE(r) << c.reply;
    EXPECT_EQ(r.error().kind, c.kind) << c.reply;
    EXPECT_EQ(r.error().display(), c.display);
    EXPECT_FALSE(t.broken->load()) << c.reply;
    EXPECT_TRUE(t.run(t.session->noop())) << c.reply;
    EXPECT_TRUE(t.script->finished()) << c.reply << "\n" << t.script->describe();
  }
}

// --------------------------------------------------------- unparsable lines

TEST(SessionScript, UnparsableUntaggedLineIsReportedNotDropped) {
  // "seven" stands where STATUS needs a number, so that line cannot be parsed, while the FETCH
  // after it and the tagged OK are fine. The command still fails with the Parse kind, and the
  // error text holds the start of the unparsable line.
  Scripted t({
      "C: A1 UID FETCH 7 (UID FLAGS)",
      "S: * STATUS INBOX (MESSAGES seven)",
      "S: * 1 FETCH (UID 7 FLAGS (\\Seen))",
      "S: A1 OK Fetch completed",
      "C: A2 NOOP",
      "S: A2 OK done",
  });
  auto r = t.run(t.session->uid_fetch("7", "(UID FLAGS)"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Parse);
  EXPECT_NE(r.error().text.find("* STATUS INBOX (MESSAGES seven"), std::string::npos) << r.error().text;
  // The log names the kind of line, never its data.
  ASSERT_EQ(t.logged.size(), 1u);
  EXPECT_NE(t.logged[0].find("* STATUS ("), std::string::npos) << t.logged[0];
  EXPECT_EQ(t.logged[0].find("INBOX"), std::string::npos) << t.logged[0];
  // Read to the tagged reply, so the next command is answered by its own.
  EXPECT_TRUE(t.run(t.session->noop()));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// A message's data that cannot be read whole reaches the command with what
// could be read, the rest named; the command succeeds, and the line is
// logged.
TEST(SessionScript, FetchReadOnlyInPartReachesTheCommand) {
  // deep opens 81 parentheses. The text part closes one and the 80 appended " \"MIXED\")" close
  // the rest, so the nesting balances but runs 81 levels deep. The expectations require this
  // BODYSTRUCTURE to be reported unreadable while the UID and FLAGS of the same response are kept.
  std::string deep = std::string(81, '(') + "\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < 80; ++i) deep += " \"MIXED\")";
  // The second response has "seven" for its UID, so its uid is left empty and UID is named
  // unreadable. Each of the two partly read responses is logged once, giving two log lines, and
  // the command still succeeds.
  Scripted t({
      "C: A1 UID FETCH 7:8 (UID FLAGS BODYSTRUCTURE)",
      "S: * 1 FETCH (UID 7 BODYSTRUCTURE " + deep + " FLAGS (\\Seen))",
      "S: * 2 FETCH (UID seven FLAGS ())",
      "S: A1 OK Fetch completed",
  });
  auto r = t.run(t.session->uid_fetch("7:8", "(UID FLAGS BODYSTRUCTURE)"));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].uid, 7u);
  EXPECT_EQ((*r)[0].flags, std::vector<std::string>{"\\Seen"});
  EXPECT_EQ((*r)[0].unreadable_items, std::vector<std::string>{"BODYSTRUCTURE"});
  EXPECT_FALSE((*r)[1].uid);
  EXPECT_EQ((*r)[1].unreadable_items, std::vector<std::string>{"UID"});
  EXPECT_EQ(t.logged.size(), 2u);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, UnparsableTaggedReplyFailsTheCommand) {
  // MAYBE is none of the statuses a tagged reply can carry. The reply fails the command as a Parse
  // error whose text holds the raw line.
  Scripted t({"C: A1 NOOP", "S: A1 MAYBE later"});
  auto r = t.run(t.session->noop());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Parse);
  EXPECT_NE(r.error().text.find("A1 MAYBE later"), std::string::npos) << r.error().text;
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, UnparsableLineDuringIdleIsAnError) {
  // One read carries an EXISTS that parses and a STATUS whose count is "x". The wait fails as a
  // whole with the Parse kind instead of returning the EXISTS, and the bad line is logged once.
  Scripted t({"C: A1 IDLE", "S: + idling", "S| * 3 EXISTS\r\n* STATUS INBOX (MESSAGES x)\r\n"});
  ASSERT_TRUE(t.run(t.session->idle_start(1s)));
  auto got = t.run(t.session->idle_wait(std::nullopt));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ImapError::Kind::Parse);
  EXPECT_EQ(t.logged.size(), 1u);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// STATUS never asks about the mailbox the session has selected (its counts
// would come from the session's own view, short of a message delivered
// since): that mailbox is left first, in the same write when the server
// offers UNSELECT. Otherwise CLOSE waits for the EXAMINE's answer: behind an
// EXAMINE that failed it could expunge the mailbox still selected
// read-write.
TEST(SessionScript, StatusLeavesTheSelectedMailboxFirst) {
  // leave is the exchange written and read before the STATUS. pending holds replies to it that the
  // server sends only after the STATUS is out, so with UNSELECT the two commands go out together
  // and A2's OK is read behind the STATUS.
  struct Case {
    const char* name;
    const char* caps;
    const char* select_reply;  // the tagged reply to SELECT "INBOX"
    const char* status_of;
    std::vector<std::string> leave;    // the exchange before the STATUS goes out, tags from A2
    std::vector<std::string> pending;  // replies to it that come behind the STATUS
  };
  // "Inbox" leaves INBOX too, since INBOX matches in any letter case. With Drafts asked, nothing
  // is left; after a failed SELECT nothing is selected, so nothing is left either. When the
  // EXAMINE is refused, no CLOSE follows and the STATUS goes out at once.
  const Case cases[] = {
      {"UNSELECT offered",
       "IMAP4rev1 UNSELECT",
       "OK [READ-WRITE] done",
       "INBOX",
       {"C: A2 UNSELECT"},
       {"S: A2 OK done"}},
      {"INBOX in another letter case",
       "IMAP4rev1 UNSELECT",
       "OK [READ-WRITE] done",
       "Inbox",
       {"C: A2 UNSELECT"},
       {"S: A2 OK done"}},
      // CLOSE of a mailbox selected read-only removes nothing.
      {"without UNSELECT",
       "IMAP4rev1",
       "OK [READ-WRITE] done",
       "INBOX",
       {"C: A2 EXAMINE \"INBOX\"", "S: * 3 EXISTS", "S: A2 OK [READ-ONLY] done", "C: A3 CLOSE"},
       {"S: A3 OK done"}},
      {"without UNSELECT, the EXAMINE refused",
       "IMAP4rev1",
       "OK [READ-WRITE] done",
       "INBOX",
       {"C: A2 EXAMINE \"INBOX\"", "S: A2 NO [SERVERBUG] Internal error"},
       {}},
      {"another mailbox selected", "IMAP4rev1 UNSELECT", "OK [READ-WRITE] done", "Drafts", {}, {}},
      {"the SELECT failed", "IMAP4rev1 UNSELECT", "NO [NONEXISTENT] no such mailbox", "INBOX", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The greeting's OK carries the capability list the session goes by in choosing UNSELECT, or
    // EXAMINE then CLOSE.
    std::vector<std::string> lines{std::string("S: * OK [CAPABILITY ") + c.caps + "] ready", "C: A1 SELECT \"INBOX\"",
                                   std::string("S: A1 ") + c.select_reply};
    lines.insert(lines.end(), c.leave.begin(), c.leave.end());
    // The STATUS tag is 2 plus the client lines in leave: A3 after UNSELECT, A4 after EXAMINE and
    // CLOSE, A3 after a refused EXAMINE, and A2 when nothing is left.
    int tag = 2;
    for (const auto& l : c.leave)
      if (l.rfind("C: A", 0) == 0) ++tag;
    const std::string status_tag = "A" + std::to_string(tag);
    lines.push_back("C: " + status_tag + " STATUS \"" + c.status_of + "\" (MESSAGES UNSEEN)");
    lines.insert(lines.end(), c.pending.begin(), c.pending.end());
    lines.push_back(std::string("S: * STATUS ") + c.status_of + " (MESSAGES 4 UNSEEN 1)");
    lines.push_back("S: " + status_tag + " OK done");
    // Nothing is left the second time.
    const std::string again = "A" + std::to_string(tag + 1);
    lines.push_back("C: " + again + " STATUS \"" + c.status_of + "\" (MESSAGES UNSEEN)");
    lines.push_back(std::string("S: * STATUS ") + c.status_of + " (MESSAGES 4 UNSEEN 1)");
    lines.push_back("S: " + again + " OK done");
    Scripted t(lines);
    ASSERT_TRUE(t.run(t.session->read_greeting()));
    (void)t.run(t.session->select("INBOX"));
    for (int round = 0; round < 2; ++round) {
      // Both rounds must return the scripted counts, so UNSEEN is 1 each time.
      auto st = t.run(t.session->status(c.status_of, "(MESSAGES UNSEEN)"));
      ASSERT_TRUE(st) << st.error().display();
      EXPECT_EQ(st->get("UNSEEN"), 1u);
    }
    EXPECT_TRUE(t.script->finished()) << t.script->describe();
  }
}

TEST(SessionScript, ResponsePrefixIsShortAndPrintable) {
  struct Case {
    std::string in;
    std::string out;
  };
  // response_prefix keeps only the first line and drops its CRLF. It stops at a literal's marker,
  // so no literal data is shown. Each control or high byte, and the backslash, is written as \x
  // with two upper-case hex digits. Long lines are cut: "* " and 100 letters become the first 48
  // characters ("* " and 46 letters) followed by "...".
  const Case cases[] = {
      {"* 1 FETCH (UID x)\r\n", "* 1 FETCH (UID x)"},
      {"* 1 FETCH (BODY[] {5}\r\nhello)\r\n", "* 1 FETCH (BODY[] {5}"},
      {std::string("* OK \x01\xff\\ok\r\n"), "* OK \\x01\\xFF\\x5Cok"},
      {"* " + std::string(100, 'a') + "\r\n", "* " + std::string(46, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(net::imap::response_prefix(c.in), c.out) << c.in;
}

TEST(SessionScript, ResponseKindShowsNoData) {
  // response_kind keeps only the tag or "*" and the response's name, with the message number for
  // message data as in "* 12 FETCH". A line with no recognisable tag, and the empty line, give
  // "(no tag)". No mailbox name, address or text reaches the result.
  const std::pair<std::string, std::string> cases[] = {
      {"* 12 FETCH (ENVELOPE (NIL \"Hi\" ((\"Ann\" NIL \"ann\" \"example.org\"))))\r\n", "* 12 FETCH"},
      {"* STATUS Private/Bank (MESSAGES seven)\r\n", "* STATUS"},
      {"A7 OK [READ-WRITE] done\r\n", "A7 OK"},
      {"* LIST (\\HasNoChildren) \"/\" ann@example.org\r\n", "* LIST"},
      {"ann@example.org said hi\r\n", "(no tag)"},
      {"", "(no tag)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(net::imap::response_kind(in), out) << in;
}

// ---------------------------------------------------------------- tag matching

TEST(SessionScript, LateReplyOfAnAbandonedCommandIsSkipped) {
  // STALL has the server send nothing at that point. The first NOOP gives up after 20 ms and the
  // broken flag is set. The second NOOP, A2, is then written, and the late "A1 OK late" read
  // before its own reply must be skipped, not taken as A2's answer.
  Scripted t({
      "C: A1 NOOP",
      "STALL",
      "C: A2 NOOP",
      "S: A1 OK late",
      "S: A2 OK in time",
  });
  auto first = t.run(t.session->noop(20ms));
  ASSERT_FALSE(first);
  // This message differs from the one for a closed connection: here the server stays connected but
  // silent.
  EXPECT_EQ(first.error().io.message, "The mail server stopped responding");
  EXPECT_TRUE(t.broken->load());
  EXPECT_TRUE(t.run(t.session->noop(1s)));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, SilentServerFailsTheReadAfterTheReadTimeout) {
  net::imap::SessionOptions options;
  // With no timeout passed to noop, the session's read_timeout of 20 ms bounds the read, and the
  // error's I/O kind is TimedOut.
  options.read_timeout = 20ms;
  Scripted t({"C: A1 NOOP", "STALL"}, options);
  auto r = t.run(t.session->noop());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().io.kind, IoError::Kind::TimedOut);
  EXPECT_TRUE(t.broken->load());
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, PipelineSendsTogetherAndMatchesRepliesInAnyOrder) {
  // All three commands are written before any reply is read, and the replies come A1, A3, A2.
  // outcomes is in command order, not reply order, so index 1 holds A2's NO.
  Scripted t({
      "C: A1 STATUS \"a\" (MESSAGES)",
      "C: A2 STATUS \"b\" (MESSAGES)",
      "C: A3 STATUS \"c\" (MESSAGES)",
      "S: * STATUS a (MESSAGES 1)",
      "S: A1 OK done",
      "S: A3 OK done",
      "S: A2 NO [NONEXISTENT] no such mailbox",
  });
  std::vector<net::imap::Command> cmds;
  for (const char* name : {"a", "b", "c"})
    cmds.push_back(*t.session->command("STATUS").sp().mailbox(name).sp().raw("(MESSAGES)").build());
  std::vector<std::string> seen;
  auto r = t.run(t.session->pipeline(std::move(cmds), [&](net::imap::Untagged&& u) {
    // Only STATUS data is collected, though the sink receives the untagged responses of every
    // command in the pipeline.
    if (auto* s = std::get_if<net::imap::StatusData>(&u.data)) seen.push_back(s->mailbox);
  }));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->outcomes.size(), 3u);
  EXPECT_TRUE(r->outcomes[0]);
  ASSERT_FALSE(r->outcomes[1]);
  EXPECT_EQ(r->outcomes[1].error().kind, ImapError::Kind::No);
  EXPECT_TRUE(r->outcomes[2]);
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, PipelineWaitsForTheContinuationOfALiteralInTheMiddle) {
  // A1 and A2's first line go out together, but the {5} literal makes the pipeline wait for the
  // "+". A1's OK, read while waiting, must be kept for A1, and "hello" and A3 go out only after
  // the "+".
  Scripted t({
      "C: A1 NOOP",
      "C: A2 APPEND \"x\" {5}",
      "S: A1 OK done",
      "S: + go ahead",
      "C: hello",
      "C: A3 NOOP",
      "S: A2 OK appended",
      "S: A3 OK done",
  });
  std::vector<net::imap::Command> cmds;
  cmds.push_back(simple("NOOP"));
  cmds.push_back(*t.session->command("APPEND").sp().mailbox("x").sp().literal("hello").build());
  cmds.push_back(simple("NOOP"));
  // A null sink is accepted where no untagged data is wanted.
  auto r = t.run(t.session->pipeline(std::move(cmds), nullptr));
  ASSERT_TRUE(r) << r.error().display();
  for (const auto& o : r->outcomes) EXPECT_TRUE(o);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// Sent in one half and finished in the other: a reply read while waiting
// for a literal's "+" is kept for the second half, which waits only for the
// rest; untagged data of both halves reaches the sink.
TEST(SessionScript, PipelineInTwoHalvesKeepsRepliesReadWhileSending) {
  // send_pipeline returns once every command is written. To write A2's literal it waits for the
  // "+". A1's STATUS data and OK, read meanwhile, go to the sink at once (seen is {"a"} after the
  // first half) and are kept in the returned state. finish_pipeline then reads only A3's and A2's
  // replies.
  Scripted t({
      "C: A1 STATUS \"a\" (MESSAGES)",
      "C: A2 APPEND \"x\" {5}",
      "S: * STATUS a (MESSAGES 1)",
      "S: A1 OK done",
      "S: + go ahead",
      "C: hello",
      "C: A3 STATUS \"b\" (MESSAGES)",
      "S: * STATUS b (MESSAGES 2)",
      "S: A3 NO busy",
      "S: A2 OK appended",
  });
  std::vector<net::imap::Command> cmds;
  cmds.push_back(*t.session->command("STATUS").sp().mailbox("a").sp().raw("(MESSAGES)").build());
  cmds.push_back(*t.session->command("APPEND").sp().mailbox("x").sp().literal("hello").build());
  cmds.push_back(*t.session->command("STATUS").sp().mailbox("b").sp().raw("(MESSAGES)").build());
  std::vector<std::string> seen;
  const Session::UntaggedSink sink = [&](net::imap::Untagged&& u) {
    if (auto* s = std::get_if<net::imap::StatusData>(&u.data)) seen.push_back(s->mailbox);
  };
  // The same sink is passed to both halves, and the state returned in sent is moved into the
  // second.
  auto sent = t.run(t.session->send_pipeline(std::move(cmds), sink));
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
  auto r = t.run(t.session->finish_pipeline(std::move(*sent), sink));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->outcomes.size(), 3u);
  EXPECT_TRUE(r->outcomes[0]);
  EXPECT_TRUE(r->outcomes[1]);
  ASSERT_FALSE(r->outcomes[2]);
  EXPECT_EQ(r->outcomes[2].error().kind, ImapError::Kind::No);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, PipelineFailsWholeWhenTheConnectionEnds) {
  // A1 is answered, then the stream ends before A2's reply. The whole pipeline fails as an I/O
  // error, and no outcome for A1 is returned.
  Scripted t({"C: A1 NOOP", "C: A2 NOOP", "S: A1 OK done", "EOF"});
  std::vector<net::imap::Command> cmds;
  cmds.push_back(simple("NOOP"));
  cmds.push_back(simple("NOOP"));
  auto r = t.run(t.session->pipeline(std::move(cmds), nullptr));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Io);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

// ------------------------------------------------------------------- IDLE

TEST(SessionScript, IdleTakesEveryBufferedResponseAndEndsWithDone) {
  // An EXISTS comes before the "+", then three untagged lines in one read. The first wait returns
  // 3 responses, the lines of that read. After DONE, the EXISTS before the tagged OK is read by
  // idle_done.
  Scripted t({
      "C: A1 IDLE",
      "S: * 2 EXISTS",
      "S: + idling",
      "S| * OK Still here\r\n* 3 EXISTS\r\n* 1 RECENT\r\n",
      "C: DONE",
      "S: * 4 EXISTS",
      "S: A1 OK Idle completed",
  });
  ASSERT_TRUE(t.run(t.session->idle_start(1s)));
  auto got = t.run(t.session->idle_wait(std::nullopt));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->size(), 3u);
  EXPECT_TRUE(t.run(t.session->idle_done(1s)));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, IdleRefusedIsAnError) {
  // A BAD in place of the "+" fails idle_start with the Bad kind, and no DONE is written.
  Scripted t({"C: A1 IDLE", "S: A1 BAD Unknown command"});
  auto r = t.run(t.session->idle_start(1s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ImapError::Kind::Bad);
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

TEST(SessionScript, IdleWaitThatRunsOutIsEmptyNotAnError) {
  // STALL leaves the 20 ms wait without data, so it returns an empty list and the broken flag
  // stays clear. The session is still in IDLE, so idle_done writes DONE and reads the tagged OK.
  Scripted t({"C: A1 IDLE", "S: + idling", "STALL", "C: DONE", "S: A1 OK Idle completed"});
  ASSERT_TRUE(t.run(t.session->idle_start(1s)));
  auto got = t.run(t.session->idle_wait(20ms));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_TRUE(got->empty());
  EXPECT_FALSE(t.broken->load());
  EXPECT_TRUE(t.run(t.session->idle_done(1s)));
  EXPECT_TRUE(t.script->finished()) << t.script->describe();
}

}  // namespace
}  // namespace qv::test
