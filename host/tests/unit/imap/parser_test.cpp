// The response parser, case by case: framing, every response kind, the
// awkward server forms, and malformed input turning into typed errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/imap/command.hpp"
#include "net/imap/parser.hpp"

using namespace qv::net::imap;

namespace {

// Parses one response and, on failure, records a non-fatal test failure showing the input and the
// error's display text. It then returns an empty Continuation so the calling test keeps running
// and reports its own mismatches, instead of stopping at the first one.
Response parse_ok(std::string_view text) {
  auto r = parse_response(text);
  EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().display());
  return r ? std::move(*r) : Response{Continuation{}};
}

// Steps down two variant levels: from the Response to Untagged, then from Untagged's data to T. A
// miss at either level records a failure with the input and returns a default T. EXPECT is used
// rather than ASSERT because gtest's fatal assertions only work in functions that return void.
template <class T>
T untagged(std::string_view text) {
  auto r = parse_ok(text);
  auto* u = std::get_if<Untagged>(&r);
  EXPECT_NE(u, nullptr) << text;
  if (!u) return T{};
  auto* d = std::get_if<T>(&u->data);
  EXPECT_NE(d, nullptr) << text;
  return d ? std::move(*d) : T{};
}

FetchData fetch(std::string_view text) { return untagged<FetchData>(text); }

}  // namespace

// ------------------------------------------------------------------ framing

TEST(Framer, FindsResponseBoundaries) {
  // Each case gives a complete input and the byte length of the first whole response the framer
  // should report. A value of 0 means the framer must ask for more bytes.
  struct Case {
    const char* name;
    std::string input;
    size_t expected;  // 0: incomplete
  };
  // Worked example for "literal complete": the marker line "* 1 FETCH (BODY[] {3}\r\n" is 23
  // bytes, the literal adds 3, and ")\r\n" adds 3, giving 29. In the fake-marker case, the 8
  // literal bytes "{99}\r\n\r\n" are skipped as data, so neither the inner braces nor the CRLFs
  // end the response: 23 + 8 + 3 = 34. A brace group that does not end the line is not a literal
  // marker, so that whole 15-byte line is one response.
  const Case cases[] = {
      {"one line", "* OK hi\r\n", 9},
      {"line then more", "* OK hi\r\n* 3 EXISTS\r\n", 9},
      {"partial line", "* OK h", 0},
      {"literal complete", "* 1 FETCH (BODY[] {3}\r\nabc)\r\n", 29},
      {"literal incomplete", "* 1 FETCH (BODY[] {10}\r\nabc", 0},
      {"literal holding CRLF and a fake marker", "* 1 FETCH (BODY[] {8}\r\n{99}\r\n\r\n)\r\n", 34},
      {"two literals", "* 1 FETCH (A {1}\r\nx B {2}\r\nyz)\r\n", 32},
      {"literal plus marker", "A1 LOGIN {1+}\r\nx\r\n", 18},
      {"bare LF line end", "* OK hi\n", 8},
      {"braces not at end", "* OK {3} text\r\n", 15},
  };
  // A new framer is made for each case because a framer keeps state between calls to next.
  for (const auto& c : cases) {
    ResponseFramer f;
    auto r = f.next(c.input);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// The framer remembers how far it got, so each call passes the whole buffer collected so far. The
// first response becomes complete only when the CRLF after the literal arrives: 23 + 5 + ")" +
// CRLF = 31. The EXISTS line that follows is not counted.
TEST(Framer, ResumesAcrossFeedsAndRefusesHugeLiterals) {
  ResponseFramer f;
  std::string buf = "* 1 FETCH (BODY[] {5}\r\nab";
  EXPECT_EQ(*f.next(buf), 0u);
  buf += "cde)";
  EXPECT_EQ(*f.next(buf), 0u);
  buf += "\r\n* 2 EXISTS\r\n";
  EXPECT_EQ(*f.next(buf), 31u);

  // A server announcing an absurd literal is refused before any byte of it
  // arrives (and nothing is allocated for it).
  ResponseFramer small(FramerLimits{1000, 2000});
  // As these cases show, the first bound is checked against the size a literal announces and the
  // second against the bytes of the response so far. Here 1001 is over the first bound of 1000, so
  // the call fails as soon as the marker line ends.
  auto r = small.next("* 1 FETCH (BODY[] {1001}\r\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ParseError::Kind::LiteralTooLarge);
  ResponseFramer f2;
  // A size with twenty digits cannot fit in a 64-bit counter. It is reported as LiteralTooLarge,
  // not as a number error.
  auto r2 = f2.next("* 1 FETCH (BODY[] {99999999999999999999}\r\n");
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error().kind, ParseError::Kind::LiteralTooLarge);
  // Sixty bytes with no line end already exceed the response bound of 50, so the framer fails
  // without waiting for a CRLF.
  ResponseFramer f3(FramerLimits{100, 50});
  auto r3 = f3.next(std::string(60, 'x'));
  ASSERT_FALSE(r3.has_value());
  EXPECT_EQ(r3.error().kind, ParseError::Kind::ResponseTooLarge);
}

// A reader that took a large literal out of its buffer: the framer frames
// the rest, and the parser puts the literal's bytes back where they belong.
TEST(Framer, LiteralTakenApartLeavesTheRestToFrame) {
  ResponseFramer f;
  std::string buf = "* 1 FETCH (UID 7 BODY[] {5}\r\nab";
  EXPECT_EQ(*f.next(buf), 0u);
  // Start 29 is the offset of the first literal byte: "* 1 FETCH (UID 7 BODY[] {5}\r\n" is 29
  // bytes long.
  auto span = f.awaited_literal();
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->start, 29u);
  EXPECT_EQ(span->size, 5u);
  buf.resize(span->start);  // the reader keeps "ab" (and what follows) apart
  // After literal_taken, the framer stops waiting for the 5 announced bytes and goes on as though
  // they had already passed. The next call therefore reports no awaited literal.
  f.literal_taken();
  EXPECT_EQ(*f.next(buf), 0u);
  EXPECT_FALSE(f.awaited_literal().has_value());
  buf += " FLAGS (\\Seen))\r\n* 2 EXISTS\r\n";
  // The appended text " FLAGS (\Seen))\r\n" is 17 bytes, so the first response ends at 29 + 17 =
  // 46. The EXISTS line after it is left for the next call.
  EXPECT_EQ(*f.next(buf), 46u);
}

TEST(Parser, ExternalLiteralIsPutWhereItsMarkerIs) {
  const std::string text = "* 1 FETCH (UID 7 BODY[] {5}\r\n FLAGS (\\Seen) BODY[HEADER] {2}\r\nHi)\r\n";
  // The text keeps the {5} marker, but its five bytes are missing at offset 29. The
  // ExternalLiteral supplies that offset and the bytes. The second literal, {2} "Hi", is still
  // inline and is read in the usual way.
  ExternalLiteral ext{29, "Hello"};
  auto r = parse_response(text, &ext);
  ASSERT_TRUE(r) << r.error().display();
  // taken is set once the parser has used the held-apart bytes at their marker.
  EXPECT_TRUE(ext.taken);
  const auto& f = std::get<FetchData>(std::get<Untagged>(*r).data);
  EXPECT_EQ(f.section("")->data, "Hello");
  EXPECT_EQ(f.section("HEADER")->data, "Hi");
  EXPECT_EQ(f.flags, std::vector<std::string>{"\\Seen"});

  // Bytes of another length than the marker says are an error, not a guess.
  ExternalLiteral wrong{29, "Hell"};
  EXPECT_FALSE(parse_response(text, &wrong));
}

// ------------------------------------------------------- status responses

TEST(Parser, TaggedAndUntaggedStatus) {
  // tagged selects which variant the status is read from: Tagged's status, or the StatusText
  // inside Untagged data.
  struct Case {
    std::string input;
    bool tagged;
    Status status;
    ResponseCode::Kind code;
    std::string text;
  };
  using K = ResponseCode::Kind;
  // The cases show that tags and status words are matched without regard to case ("a3 bad"), that
  // a bracketed code is removed from the text, and that a bare "* OK" gives empty text.
  const Case cases[] = {
      {"A1 OK LOGIN completed\r\n", true, Status::Ok, K::Other, "LOGIN completed"},
      {"A2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", true, Status::No, K::AuthenticationFailed,
       "Authentication failed."},
      {"a3 bad Error in IMAP command\r\n", true, Status::Bad, K::Other, "Error in IMAP command"},
      {"* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", false, Status::Ok, K::UidValidity, "UIDs valid"},
      {"* PREAUTH welcome\r\n", false, Status::PreAuth, K::Other, "welcome"},
      {"* BYE Disconnected for inactivity.\r\n", false, Status::Bye, K::Other, "Disconnected for inactivity."},
      {"* OK\r\n", false, Status::Ok, K::Other, ""},
      {"A9 OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n", true, Status::Ok, K::ReadWrite,
       "Select completed (0.001 + 0.000 secs)."},
      {"* NO [ALERT] quota near\r\n", false, Status::No, K::Alert, "quota near"},
  };
  for (const auto& c : cases) {
    auto r = parse_ok(c.input);
    const StatusText* st = nullptr;
    if (c.tagged) {
      auto* t = std::get_if<Tagged>(&r);
      ASSERT_NE(t, nullptr) << c.input;
      st = &t->status;
    } else {
      auto* u = std::get_if<Untagged>(&r);
      ASSERT_NE(u, nullptr) << c.input;
      st = std::get_if<StatusText>(&u->data);
      ASSERT_NE(st, nullptr) << c.input;
    }
    EXPECT_EQ(st->status, c.status) << c.input;
    // The code is checked only when the case expects a known kind or the parser produced one. A
    // response with no bracket at all passes when Other is expected. A known kind where Other was
    // expected still fails.
    if (c.code != K::Other || (st->code && st->code->kind != K::Other)) {
      ASSERT_TRUE(st->code.has_value()) << c.input;
      EXPECT_EQ(st->code->kind, c.code) << c.input;
    }
    EXPECT_EQ(st->text, c.text) << c.input;
  }
}

TEST(Parser, ResponseCodesWithArguments) {
  // Returns the tagged response's code. If the response is not tagged or has no code, it returns a
  // default ResponseCode, so the kind checks below fail cleanly instead of dereferencing a missing
  // value.
  auto code = [](std::string_view line) {
    auto r = parse_ok(line);
    auto* t = std::get_if<Tagged>(&r);
    return t && t->status.code ? *t->status.code : ResponseCode{};
  };
  // In APPENDUID, the first number goes to number and the UID 3955 becomes the one-element range
  // {3955, 3955}.
  auto a = code("A1 OK [APPENDUID 38505 3955] APPEND completed\r\n");
  EXPECT_EQ(a.kind, ResponseCode::Kind::AppendUid);
  EXPECT_EQ(*a.number, 38505u);
  EXPECT_EQ(a.dest_uids.ranges, (std::vector<SeqRange>{{3955, 3955}}));

  // The source set "304,319:320" becomes two ranges. A single UID is stored as a range whose two
  // ends are equal.
  auto c = code("A2 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n");
  EXPECT_EQ(c.kind, ResponseCode::Kind::CopyUid);
  EXPECT_EQ(c.source_uids.ranges, (std::vector<SeqRange>{{304, 304}, {319, 320}}));
  EXPECT_EQ(c.dest_uids.ranges, (std::vector<SeqRange>{{3956, 3958}}));

  // A huge range stays one range: nothing is expanded.
  auto big = code("A3 OK [COPYUID 1 1:4294967295 1:4294967295] Done\r\n");
  // 4294967295 is the largest 32-bit value. The range 1:4294967295 is kept as one pair, and
  // contains answers for 4000000000 without listing any members.
  EXPECT_EQ(big.source_uids.ranges.size(), 1u);
  EXPECT_TRUE(big.source_uids.contains(4000000000u));

  auto caps = code("A4 OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR IDLE MOVE] Logged in\r\n");
  EXPECT_EQ(caps.kind, ResponseCode::Kind::Capability);
  EXPECT_EQ(caps.list, (std::vector<std::string>{"IMAP4rev1", "LITERAL+", "SASL-IR", "IDLE", "MOVE"}));

  auto pf =
      parse_ok("* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $MailFlagBit0 \\*)] Limited\r\n");
  auto& st = std::get<StatusText>(std::get<Untagged>(pf).data);
  EXPECT_EQ(st.code->kind, ResponseCode::Kind::PermanentFlags);
  // The "\*" entry is kept as an ordinary list member, making seven entries in all.
  EXPECT_EQ(st.code->list.back(), "\\*");
  EXPECT_EQ(st.code->list.size(), 7u);

  // A known code with arguments that don't parse stays readable as Other.
  auto odd = code("A5 OK [UIDNEXT abc] odd\r\n");
  EXPECT_EQ(odd.kind, ResponseCode::Kind::Other);
  // raw keeps the unparsed arguments, so the code stays readable even though its kind falls back
  // to Other.
  EXPECT_EQ(odd.raw, "abc");
  // An overflowing UIDVALIDITY is not taken as a number.
  auto ovf = code("A6 OK [APPENDUID 99999999999 1] x\r\n");
  EXPECT_EQ(ovf.kind, ResponseCode::Kind::Other);
}

// ----------------------------------------------------------- untagged data

TEST(Parser, SimpleUntaggedData) {
  EXPECT_EQ(untagged<ExistsData>("* 172 EXISTS\r\n").n, 172u);
  EXPECT_EQ(untagged<RecentData>("* 1 RECENT\r\n").n, 1u);
  EXPECT_EQ(untagged<ExpungeData>("* 44 EXPUNGE\r\n").seq, 44u);
  EXPECT_EQ(untagged<CapabilityData>("* CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN\r\n").caps,
            (std::vector<std::string>{"IMAP4rev1", "STARTTLS", "AUTH=PLAIN"}));
  EXPECT_EQ(untagged<FlagsData>("* FLAGS (\\Answered \\Flagged $Forwarded)\r\n").flags.size(), 3u);
  auto s = untagged<SearchData>("* SEARCH 2 84 882\r\n");
  EXPECT_EQ(s.ids, (std::vector<uint32_t>{2, 84, 882}));
  EXPECT_TRUE(untagged<SearchData>("* SEARCH\r\n").ids.empty());
  // A SEARCH result may end with a parenthesised MODSEQ, which fills modseq separately from ids.
  EXPECT_EQ(*untagged<SearchData>("* SEARCH 5 (MODSEQ 917162500)\r\n").modseq, 917162500u);
  // EARLIER sets earlier, and "300:310,405" becomes two UID ranges.
  auto v = untagged<VanishedData>("* VANISHED (EARLIER) 300:310,405\r\n");
  EXPECT_TRUE(v.earlier);
  EXPECT_EQ(v.uids.ranges.size(), 2u);
  // Unrecognised untagged data keeps its name and the rest of the line verbatim, without its
  // trailing CRLF.
  auto other = untagged<OtherData>("* NAMESPACE ((\"\" \"/\")) NIL NIL\r\n");
  EXPECT_EQ(other.name, "NAMESPACE");
  EXPECT_EQ(other.rest, "((\"\" \"/\")) NIL NIL");
  // The text after "+ " is kept exactly as sent, without decoding. A bare "+" gives empty text.
  auto cont = parse_ok("+ eyJzdGF0dXMiOiI0MDAifQ==\r\n");
  EXPECT_EQ(std::get<Continuation>(cont).text, "eyJzdGF0dXMiOiI0MDAifQ==");
  EXPECT_EQ(std::get<Continuation>(parse_ok("+\r\n")).text, "");
}

TEST(Parser, ListAndStatus) {
  struct Case {
    std::string input;
    std::vector<std::string> attrs;
    std::optional<char> delim;
    std::string name;
  };
  // The cases cover: a NIL delimiter becoming nullopt; a name sent as a literal that contains
  // CRLF; a name kept undecoded; a quoted backslash delimiter with escapes removed ("a\\b" on the
  // wire becomes a\b); extended data after the name being ignored; and an atom name containing
  // ']'.
  const Case cases[] = {
      {"* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", {"\\HasNoChildren", "\\Sent"}, '/', "Sent"},
      {"* LIST () \".\" \"INBOX.with space\"\r\n", {}, '.', "INBOX.with space"},
      {"* LIST (\\Noselect) NIL \"\"\r\n", {"\\Noselect"}, std::nullopt, ""},
      {"* LIST (\\HasChildren) \"/\" {11}\r\nFolder\r\nodd\r\n", {"\\HasChildren"}, '/', "Folder\r\nodd"},
      {"* LIST (\\Junk) \"/\" &AMQ-rger\r\n", {"\\Junk"}, '/', "&AMQ-rger"},
      {"* LIST (\\HasNoChildren) \"\\\\\" \"a\\\\b\"\r\n", {"\\HasNoChildren"}, '\\', "a\\b"},
      {"* LIST () \"/\" Projects (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n", {}, '/', "Projects"},
      {"* LIST (\\Drafts) \"/\" foo]bar\r\n", {"\\Drafts"}, '/', "foo]bar"},
  };
  for (const auto& c : cases) {
    auto e = untagged<ListEntry>(c.input);
    EXPECT_EQ(e.attributes, c.attrs) << c.input;
    EXPECT_EQ(e.delimiter, c.delim) << c.input;
    EXPECT_EQ(e.name, c.name) << c.input;
  }
  auto l = untagged<LsubEntry>("* LSUB () \"/\" Archive\r\n");
  EXPECT_EQ(l.name, "Archive");

  auto s = untagged<StatusData>("* STATUS \"INBOX\" (MESSAGES 231 UIDNEXT 44292 UNSEEN 3)\r\n");
  EXPECT_EQ(s.mailbox, "INBOX");
  // get matches the attribute name without regard to case, and returns nullopt for an attribute
  // the server did not send.
  EXPECT_EQ(*s.get("messages"), 231u);
  EXPECT_EQ(*s.get("UIDNEXT"), 44292u);
  EXPECT_FALSE(s.get("RECENT").has_value());
}

// ------------------------------------------------------------------- FETCH

TEST(Parser, FetchSimpleItems) {
  // The MODSEQ value 12121231000 is larger than 32 bits, so modseq must hold a wider type than the
  // UID fields.
  auto f = fetch(
      "* 12 FETCH (UID 4827313 FLAGS (\\Seen $MailFlagBit1) INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
      "RFC822.SIZE 4286 MODSEQ (12121231000))\r\n");
  EXPECT_EQ(f.seq, 12u);
  EXPECT_EQ(*f.uid, 4827313u);
  EXPECT_EQ(*f.flags, (std::vector<std::string>{"\\Seen", "$MailFlagBit1"}));
  EXPECT_EQ(*f.internal_date, "17-Jul-1996 02:44:25 -0700");
  EXPECT_EQ(*f.rfc822_size, 4286u);
  EXPECT_EQ(*f.modseq, 12121231000u);
  auto empty_flags = fetch("* 1 FETCH (FLAGS ())\r\n");
  EXPECT_TRUE(empty_flags.flags->empty());
}

TEST(Parser, FetchBodySections) {
  struct Case {
    std::string input;
    std::string item;
    std::string section;
    std::optional<uint32_t> origin;
    std::optional<std::string> data;
  };
  // The cases show several rules. The <n> suffix fills origin. NIL data gives nullopt, while {0}
  // gives an empty string. BODY.PEEK is reported as item BODY. RFC822.HEADER keeps its own item
  // name with section HEADER. A ']' inside a quoted header name does not end the section. The
  // BINARY input is built with an explicit length of 33 (27 + 3 + 3) because its literal bytes
  // include a NUL.
  const Case cases[] = {
      {"* 1 FETCH (BODY[HEADER] {14}\r\nSubject: x\r\n\r\n)\r\n", "BODY", "HEADER", std::nullopt, "Subject: x\r\n\r\n"},
      {"* 1 FETCH (BODY[1]<0> {4}\r\nabcd)\r\n", "BODY", "1", 0u, "abcd"},
      {"* 1 FETCH (BODY[1.2]<4096> \"tail\")\r\n", "BODY", "1.2", 4096u, "tail"},
      {"* 1 FETCH (BODY[] NIL)\r\n", "BODY", "", std::nullopt, std::nullopt},
      {"* 1 FETCH (BODY.PEEK[TEXT] \"t\")\r\n", "BODY", "TEXT", std::nullopt, "t"},
      {"* 1 FETCH (BODY[HEADER.FIELDS (FROM \"X-Odd]\")] {2}\r\nab)\r\n", "BODY", "HEADER.FIELDS (FROM \"X-Odd]\")",
       std::nullopt, "ab"},
      {"* 1 FETCH (RFC822.HEADER {2}\r\nhh)\r\n", "RFC822.HEADER", "HEADER", std::nullopt, "hh"},
      {std::string("* 1 FETCH (BINARY[1] ~{3}\r\n\x00\x01\x02)\r\n", 33), "BINARY", "1", std::nullopt,
       std::string("\x00\x01\x02", 3)},
      {"* 1 FETCH (BODY[] {0}\r\n)\r\n", "BODY", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto f = fetch(c.input);
    ASSERT_EQ(f.sections.size(), 1u) << c.input;
    EXPECT_EQ(f.sections[0].item, c.item) << c.input;
    EXPECT_EQ(f.sections[0].section, c.section) << c.input;
    EXPECT_EQ(f.sections[0].origin, c.origin) << c.input;
    EXPECT_EQ(f.sections[0].data, c.data) << c.input;
  }
  // When several sections arrive, section looks one up by its section text.
  auto two = fetch("* 3 FETCH (UID 9 BODY[1]<0> {2}\r\nhi BODY[2]<0> {3}\r\nyou)\r\n");
  ASSERT_NE(two.section("2"), nullptr);
  EXPECT_EQ(*two.section("2")->data, "you");
}

TEST(Parser, FetchEnvelopeWithLiteralsAndNil) {
  // The subject is a 27-byte literal that contains a CRLF. The second "to" address has a quoted
  // name with escaped quotes and a mailbox sent as a 4-byte literal. The NIL fields in between
  // fill sender, reply-to, cc, bcc and in-reply-to.
  auto f = fetch(
      "* 2 FETCH (ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)\" {27}\r\nIMAP4rev1 WG mtg\r\nsummary x "
      "((\"Terry Gray\" NIL \"gray\" \"cac.washington.edu\")) NIL NIL "
      "((NIL NIL \"imap\" \"cac.washington.edu\")(\"Mary \\\"Q\\\"\" NIL {4}\r\nmary \"example.org\")) "
      "NIL NIL NIL \"<B27397-0100000@cac.washington.edu>\"))\r\n");
  ASSERT_TRUE(f.envelope.has_value());
  const auto& e = *f.envelope;
  EXPECT_EQ(*e.subject, "IMAP4rev1 WG mtg\r\nsummary x");
  ASSERT_EQ(e.from.size(), 1u);
  EXPECT_EQ(*e.from[0].name, "Terry Gray");
  EXPECT_FALSE(e.from[0].adl.has_value());
  // A NIL address list gives an empty vector, not an error. A NIL field inside an address gives
  // nullopt.
  EXPECT_TRUE(e.sender.empty());
  ASSERT_EQ(e.to.size(), 2u);
  EXPECT_FALSE(e.to[0].name.has_value());
  EXPECT_EQ(*e.to[1].name, "Mary \"Q\"");
  EXPECT_EQ(*e.to[1].mailbox, "mary");
  EXPECT_FALSE(e.in_reply_to.has_value());
  EXPECT_EQ(*e.message_id, "<B27397-0100000@cac.washington.edu>");

  // Ten NILs, one per envelope field, give an envelope that exists but has every field empty.
  auto all_nil = fetch("* 3 FETCH (ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL))\r\n");
  ASSERT_TRUE(all_nil.envelope.has_value());
  EXPECT_FALSE(all_nil.envelope->date.has_value());
  EXPECT_TRUE(all_nil.envelope->from.empty());
}

TEST(Parser, BodyStructureSinglePart) {
  auto f =
      fetch("* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"US-ASCII\") NIL NIL \"7BIT\" 3028 92))\r\n");
  const auto& b = *f.body_structure;
  EXPECT_FALSE(b.is_multipart());
  EXPECT_EQ(b.type, "TEXT");
  EXPECT_EQ(b.subtype, "PLAIN");
  // param finds "CHARSET" from the lowercase name. Nothing follows the line count, so
  // has_extension stays false.
  EXPECT_EQ(*b.param("charset"), "US-ASCII");
  EXPECT_EQ(b.encoding, "7BIT");
  EXPECT_EQ(b.size, 3028u);
  EXPECT_EQ(*b.lines, 92u);
  EXPECT_FALSE(b.has_extension);

  // Extension data, and NIL in every nstring place.
  auto g = fetch(
      "* 1 FETCH (BODYSTRUCTURE (\"application\" \"pdf\" NIL NIL NIL \"base64\" 1234 NIL "
      "(\"attachment\" (\"filename\" {10}\r\nrep\"rt.pdf)) NIL NIL))\r\n");
  // The filename is a 10-byte literal, so the quote inside it needs no escaping and is kept as it
  // is. The NIL parameter list gives empty params.
  const auto& a = *g.body_structure;
  EXPECT_TRUE(a.params.empty());
  EXPECT_FALSE(a.lines.has_value());
  EXPECT_TRUE(a.has_extension);
  ASSERT_TRUE(a.disposition.has_value());
  EXPECT_EQ(a.disposition->type, "attachment");
  EXPECT_EQ(a.disposition->params[0].second, "rep\"rt.pdf");
  EXPECT_TRUE(a.language.empty());
  EXPECT_FALSE(a.location.has_value());
}

TEST(Parser, BodyStructureNestedMultipartWithExtensions) {
  // multipart/mixed: [ multipart/alternative: [text/plain, text/html],
  //                    message/rfc822 with its own multipart, image/png ]
  const std::string input =
      "* 7 FETCH (UID 70 BODYSTRUCTURE ("
      "((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" 120 4 NIL NIL NIL NIL)"
      "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" 520 12 NIL NIL NIL NIL)"
      " \"alternative\" (\"boundary\" \"b2\") NIL NIL NIL)"
      "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 900 "
      "(\"Mon, 1 Jan 2024 10:00:00 +0000\" \"inner\" ((\"A\" NIL \"a\" \"x.org\")) NIL NIL NIL NIL NIL NIL NIL) "
      "((\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1)(\"text\" \"html\" NIL NIL NIL \"7bit\" 20 1) \"alternative\") "
      "30 NIL (\"inline\" NIL) NIL NIL)"
      "(\"image\" \"png\" (\"name\" \"p.png\") \"<id1>\" \"a picture\" \"base64\" 4000 NIL "
      "(\"attachment\" (\"filename\" \"p.png\")) (\"en\" \"de\") \"http://x/loc\" 42 (1 \"two\" (3)))"
      " \"mixed\" (\"boundary\" \"b1\") (\"inline\" NIL) \"en\" NIL))\r\n";
  // The message/rfc822 part carries its own envelope and body structure, then its line count of 30
  // and its extension data. The image part has values after its location, and the parse still
  // succeeds with them present.
  auto f = fetch(input);
  const auto& b = *f.body_structure;
  ASSERT_TRUE(b.is_multipart());
  EXPECT_EQ(b.subtype, "mixed");
  EXPECT_EQ(*b.param("boundary"), "b1");
  EXPECT_EQ(b.disposition->type, "inline");
  // The top-level language is sent as the single string "en", and it still becomes a one-element
  // list.
  EXPECT_EQ(b.language, (std::vector<std::string>{"en"}));
  ASSERT_EQ(b.parts.size(), 3u);

  const auto& alt = b.parts[0];
  EXPECT_TRUE(alt.is_multipart());
  EXPECT_EQ(alt.subtype, "alternative");
  ASSERT_EQ(alt.parts.size(), 2u);
  EXPECT_EQ(alt.parts[1].subtype, "html");
  EXPECT_EQ(*alt.parts[1].lines, 12u);

  const auto& msg = b.parts[1];
  EXPECT_TRUE(msg.is_message_rfc822());
  ASSERT_TRUE(msg.envelope);
  EXPECT_EQ(*msg.envelope->subject, "inner");
  ASSERT_EQ(msg.parts.size(), 1u);
  EXPECT_TRUE(msg.parts[0].is_multipart());
  EXPECT_EQ(msg.parts[0].parts.size(), 2u);
  EXPECT_EQ(*msg.lines, 30u);
  EXPECT_EQ(msg.disposition->type, "inline");

  const auto& img = b.parts[2];
  EXPECT_EQ(*img.id, "<id1>");
  EXPECT_EQ(*img.description, "a picture");
  EXPECT_EQ(img.disposition->params[0].second, "p.png");
  EXPECT_EQ(img.language, (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(*img.location, "http://x/loc");
}

TEST(Parser, UnknownFetchItemsAreSkipped) {
  auto f =
      fetch("* 5 FETCH (X-GM-LABELS (\"\\\\Inbox\" work) UID 8 X-THING {3}\r\nabc BINARY.SIZE[1] 77 FLAGS ())\r\n");
  EXPECT_EQ(*f.uid, 8u);
  EXPECT_TRUE(f.flags->empty());
  // The names are recorded in the order they appeared, and without their section part
  // ("BINARY.SIZE", not "BINARY.SIZE[1]").
  EXPECT_EQ(f.unknown_items, (std::vector<std::string>{"X-GM-LABELS", "X-THING", "BINARY.SIZE"}));
}

// ------------------------------------------------------------ malformed

TEST(Parser, MalformedInputGivesTypedErrors) {
  struct Case {
    const char* name;
    std::string input;
    ParseError::Kind kind;
  };
  using K = ParseError::Kind;
  // This builds 200 unclosed parentheses. The case expects TooDeep rather than Syntax, so the
  // depth bound is reached before the parser runs out of input.
  std::string deep = "* 1 FETCH (BODYSTRUCTURE ";
  for (int i = 0; i < 200; ++i) deep += "(";
  deep += "\r\n";
  // 4294967296 is one more than the largest 32-bit value. A {50} literal with only a few bytes
  // left is LiteralTooLarge, not Syntax. A second response after the first is refused, because
  // parse_response takes exactly one response. BYE is accepted only untagged.
  const Case cases[] = {
      {"empty", "", K::Syntax},
      {"no line end", "* OK hi", K::Syntax},
      {"tagged BYE", "A1 BYE x\r\n", K::Syntax},
      {"number overflow in EXISTS", "* 4294967296 EXISTS\r\n", K::NumberOverflow},
      {"number overflow in UID", "* 1 FETCH (UID 99999999999)\r\n", K::NumberOverflow},
      {"literal longer than the response", "* 1 FETCH (BODY[] {50}\r\nabc)\r\n", K::LiteralTooLarge},
      {"unterminated quoted", "* LIST () \"/\" \"abc\r\n", K::Syntax},
      {"unterminated FETCH", "* 1 FETCH (UID 3\r\n", K::Syntax},
      {"deep nesting", deep, K::TooDeep},
      {"bad delimiter", "* LIST () \"ab\" x\r\n", K::Syntax},
      {"garbage after response", "* 3 EXISTS\r\nX\r\n", K::Syntax},
      {"multipart without parts", "* 1 FETCH (BODYSTRUCTURE (\"mixed\"))\r\n", K::Syntax},
      {"missing tag", " OK x\r\n", K::Syntax},
  };
  for (const auto& c : cases) {
    auto r = parse_response(c.input);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().display();
  }
}

// What can be read of a FETCH response that the grammar refuses: the items
// before and after the one that cannot be read, which is named.
TEST(Parser, SalvagedFetchKeepsTheReadableItems) {
  // This is a well-formed structure 70 levels deep: 70 opening parentheses, one text part that
  // closes the innermost level, and 69 multipart tails that close the rest. The full parse refuses
  // it.
  std::string deep = std::string(70, '(') + "\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < 69; ++i) deep += " \"MIXED\")";
  struct Case {
    const char* name;
    std::string input;
    std::optional<uint32_t> uid;
    std::vector<std::string> unreadable;
    bool rest_lost;
    bool header;
  };
  // In the second case, the literal bytes ") (" sit inside the skipped ENVELOPE list. Skipping
  // must step over them as data, or their ")" would end the list early. In the third case, nothing
  // after BODYSTRUCTURE can be read, so rest_lost is true and no header survives. In the last
  // case, the UID overflows, so uid stays empty and UID is the unreadable item.
  const Case cases[] = {
      {"structure too deep, header after it",
       "* 4 FETCH (UID 9 FLAGS (\\Seen) BODYSTRUCTURE " + deep + " BODY[HEADER] {4}\r\nA: b)\r\n",
       9,
       {"BODYSTRUCTURE"},
       false,
       true},
      {"a bad item first, a literal inside a skipped list",
       "* 4 FETCH (ENVELOPE (NIL {3}\r\n) ( x) UID 9 BODY[HEADER] NIL)\r\n",
       9,
       {"ENVELOPE"},
       false,
       true},
      {"an item that never ends",
       "* 4 FETCH (UID 9 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\")\r\n",
       9,
       {"BODYSTRUCTURE"},
       true,
       false},
      {"a number out of range", "* 4 FETCH (UID 99999999999 FLAGS ())\r\n", std::nullopt, {"UID"}, false, false},
  };
  for (const auto& c : cases) {
    // Each input must first be refused by the full parser. Only then does salvage_fetch give the
    // partial reading, which reports itself as damaged.
    ASSERT_FALSE(parse_response(c.input)) << c.name;
    auto f = salvage_fetch(c.input);
    ASSERT_TRUE(f) << c.name << ": " << f.error().display();
    EXPECT_EQ(f->seq, 4u) << c.name;
    EXPECT_EQ(f->uid, c.uid) << c.name;
    EXPECT_EQ(f->unreadable_items, c.unreadable) << c.name;
    EXPECT_EQ(f->rest_unreadable, c.rest_lost) << c.name;
    EXPECT_EQ(f->section("HEADER") != nullptr, c.header) << c.name;
    EXPECT_TRUE(f->damaged()) << c.name;
  }
  // Salvage applies only to FETCH responses whose own sequence number reads. A broken LIST line
  // and an overflowing sequence number both fail outright.
  EXPECT_FALSE(salvage_fetch("* LIST () \"/\" \"abc\r\n"));
  EXPECT_FALSE(salvage_fetch("* 99999999999 FETCH (UID 1)\r\n"));

  // A literal held apart is still there after the refused reading: the
  // reading in part has it, and only the unreadable item is lost.
  const std::string text = "* 1 FETCH (UID 7 BODY[] {5}\r\n BODYSTRUCTURE " + deep + ")\r\n";
  ExternalLiteral ext{29, "Hello"};
  ASSERT_FALSE(parse_response(text, &ext));
  auto f = salvage_fetch(text, &ext);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->uid, 7u);
  EXPECT_EQ(f->unreadable_items, (std::vector<std::string>{"BODYSTRUCTURE"}));
  ASSERT_NE(f->section(""), nullptr);
  EXPECT_EQ(f->section("")->data, "Hello");
}

TEST(Parser, SequenceSets) {
  // "*" becomes kSeqStar, and a reversed range like "5:2" is stored low end first. An empty
  // element, or a number one past the 32-bit maximum, fails the whole set.
  EXPECT_EQ(parse_seq_set("1:4,7,9:*")->ranges, (std::vector<SeqRange>{{1, 4}, {7, 7}, {9, kSeqStar}}));
  EXPECT_EQ(parse_seq_set("5:2")->ranges, (std::vector<SeqRange>{{2, 5}}));
  EXPECT_FALSE(parse_seq_set("1,,2").has_value());
  EXPECT_FALSE(parse_seq_set("4294967296").has_value());
}

// Every crash the fuzzer ever found stays here: each file of the corpus's
// regression folder must parse or fail cleanly.
TEST(Parser, FuzzRegressionCorpus) {
  // The corpus folder is found relative to QV_FIXTURES_DIR. The test fails if the folder is
  // missing, so a wrong path cannot pass silently with nothing checked.
  std::filesystem::path dir = std::filesystem::path(QV_FIXTURES_DIR) / "../../host/fuzz/corpus/imap_response";
  ASSERT_TRUE(std::filesystem::exists(dir));
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bounds are 1 MiB for a literal and 2 MiB for a response. Each file is cut into
    // responses, and each response is parsed with its result ignored: only finishing without a
    // crash is checked. The framer is reset between responses. A framing error, or a response left
    // incomplete, ends that file.
    ResponseFramer framer(FramerLimits{1 << 20, 1 << 21});
    std::string_view rest = data;
    while (!rest.empty()) {
      auto len = framer.next(rest);
      if (!len || *len == 0) break;
      (void)parse_response(rest.substr(0, *len));
      framer.reset();
      rest.remove_prefix(*len);
    }
    ++n;
  }
  EXPECT_GT(n, 0u);
}

// ------------------------------------------------------------ command writer

TEST(CommandWriter, QuotingLiteralsAndUids) {
  // Inside quotes, the quote and backslash are each escaped with a backslash. The whole command
  // stays one part because no literal is needed.
  auto login = CommandBuilder("LOGIN").sp().quoted("al\"ice").sp().quoted("p\\w").build();
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->parts, (std::vector<std::string>{"LOGIN \"al\\\"ice\" \"p\\\\w\""}));

  // CR, LF and NUL are refused in quoted strings, with kind Validate. The NUL case needs an
  // explicit length of 3 so that the byte stays in the string.
  for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto r = CommandBuilder("LOGIN").sp().quoted("u").sp().quoted(bad).build();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, qv::net::imap::ImapError::Kind::Validate);
  }
  auto r = CommandBuilder("LOGIN").sp().quoted("x\ny").build();
  EXPECT_EQ(r.error().display(), "validate: invalid character in input: '\\n'");

  // The UTF-8 name "Entw" + 2 bytes + "rfe" is 9 bytes and cannot go in quotes, so it is sent as a
  // literal. Without the second argument, the command is split into two parts at the marker. This
  // lets the {9} line go out alone, as a synchronizing literal requires, before the bytes are
  // sent.
  auto lit = CommandBuilder("SELECT")
                 .sp()
                 .mailbox(
                     "Entw\xc3\xbc"
                     "rfe")
                 .build();
  EXPECT_EQ(lit->parts, (std::vector<std::string>{"SELECT {9}\r\n",
                                                  "Entw\xc3\xbc"
                                                  "rfe"}));
  // With the second argument set, the marker becomes {9+} and the command stays one part, since no
  // continuation is awaited.
  auto litplus = CommandBuilder("SELECT", true)
                     .sp()
                     .mailbox(
                         "Entw\xc3\xbc"
                         "rfe")
                     .build();
  EXPECT_EQ(litplus->parts, (std::vector<std::string>{"SELECT {9+}\r\nEntw\xc3\xbc"
                                                      "rfe"}));

  // uid_list joins UIDs with commas, and raw appends its text unchanged.
  auto uids = CommandBuilder("UID STORE").sp().uid_list({"4", "17", "4294967295"}).raw(" +FLAGS (\\Seen)").build();
  EXPECT_EQ(uids->parts[0], "UID STORE 4,17,4294967295 +FLAGS (\\Seen)");
  // Each of these is refused: a range, spaces, zero, a value past the 32-bit maximum, an empty
  // string, a CRLF that would end the line and begin another command, a sign, and a leading zero.
  for (const char* bad : {"1:*", "1 OR 2", "0", "4294967296", "", "12\r\nA2 LOGOUT", "-3", "+17", "017"}) {
    auto u = CommandBuilder("UID FETCH").sp().uid(bad).build();
    EXPECT_FALSE(u.has_value()) << bad;
  }
  // astring leaves an atom bare and quotes text that contains a space.
  EXPECT_EQ(CommandBuilder("X").sp().astring("INBOX").build()->parts[0], "X INBOX");
  EXPECT_EQ(CommandBuilder("X").sp().astring("a b").build()->parts[0], "X \"a b\"");
}
