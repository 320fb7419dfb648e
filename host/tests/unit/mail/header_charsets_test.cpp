// One charset table for everything a message names a charset for: its
// subject and names in encoded words ("B" and "Q"), its file names in
// RFC 2231 form, its headers written raw in 8-bit (read in the charset its
// text part names), and its body. Each label below is one that real
// senders write; every surface reads it alike: the list's summary (a header
// section and BODYSTRUCTURE), the reader's detail, and the name an
// attachment is handed over under.
#include <gtest/gtest.h>

#include <string>

#include "base/util/base64.hpp"
#include "mime/message.hpp"
#include "preview/bodystructure.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "providers/imap/attachments.hpp"
#include "support/fixture_headers.hpp"

using namespace qv;

namespace {

struct Label {
  const char* label;
  std::string subject;        // UTF-8
  std::string subject_bytes;  // the same in the label's charset
  std::string name;
  std::string name_bytes;
};

const Label kLabels[] = {
    {"utf-8", "Grüße aus Köln", "\x47\x72\xC3\xBC\xC3\x9F\x65\x20\x61\x75\x73\x20\x4B\xC3\xB6\x6C\x6E", "Jörg Müller",
     "\x4A\xC3\xB6\x72\x67\x20\x4D\xC3\xBC\x6C\x6C\x65\x72"},
    {"iso-8859-1", "café crème", "\x63\x61\x66\xE9\x20\x63\x72\xE8\x6D\x65", "José", "\x4A\x6F\x73\xE9"},
    {"koi8-r", "Привет", "\xF0\xD2\xC9\xD7\xC5\xD4", "Иван", "\xE9\xD7\xC1\xCE"},
    {"windows-31j", "日本語のメール", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x81\x5B\x83\x8B", "山田太郎",
     "\x8E\x52\x93\x63\x91\xBE\x98\x59"},
    {"x-sjis", "日本語のメール", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x81\x5B\x83\x8B", "山田太郎",
     "\x8E\x52\x93\x63\x91\xBE\x98\x59"},
    {"x-gbk", "会议通知", "\xBB\xE1\xD2\xE9\xCD\xA8\xD6\xAA", "王小明", "\xCD\xF5\xD0\xA1\xC3\xF7"},
    {"x-x-big5", "會議通知", "\xB7\x7C\xC4\xB3\xB3\x71\xAA\xBE", "王小明", "\xA4\xFD\xA4\x70\xA9\xFA"},
    {"x-cp1256", "اجتماع الغد", "\xC7\xCC\xCA\xE3\xC7\xDA\x20\xC7\xE1\xDB\xCF", "أحمد", "\xC3\xCD\xE3\xCF"},
    {"x-cp1255", "פגישה מחר", "\xF4\xE2\xE9\xF9\xE4\x20\xEE\xE7\xF8", "דוד", "\xE3\xE5\xE3"},
    {"csiso88598i", "שלום עולם", "\xF9\xEC\xE5\xED\x20\xF2\xE5\xEC\xED", "דוד", "\xE3\xE5\xE3"},
    {"dos-874", "สวัสดี", "\xCA\xC7\xD1\xCA\xB4\xD5", "สมชาย", "\xCA\xC1\xAA\xD2\xC2"},
    {"ks_c_5601-1989", "회의 안내", "\xC8\xB8\xC0\xC7\x20\xBE\xC8\xB3\xBB", "김철수", "\xB1\xE8\xC3\xB6\xBC\xF6"},
};

// How the header fields carry the text.
enum class Form { WordB, WordQ, Raw };

std::string q_text(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == ' ') {
      out += '_';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string percent(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string field(const Label& l, Form form, const std::string& bytes) {
  switch (form) {
    case Form::WordB:
      return std::string("=?") + l.label + "?B?" + base64_encode(bytes) + "?=";
    case Form::WordQ:
      return std::string("=?") + l.label + "?Q?" + q_text(bytes) + "?=";
    case Form::Raw:
      return bytes;
  }
  return bytes;
}

std::string header_section(const Label& l, Form form) {
  return "From: " + field(l, form, l.name_bytes) +
         " <sender@example.test>\r\nTo: me@example.test\r\nSubject: " + field(l, form, l.subject_bytes) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
}

std::string file_name_parameter(const Label& l) { return std::string(l.label) + "''" + percent(l.name_bytes) + ".txt"; }

std::string whole_message(const Label& l, Form form) {
  return header_section(l, form) + "--b\r\nContent-Type: text/plain; charset=" + l.label +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_encode(l.subject_bytes) +
         "\r\n--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=" +
         file_name_parameter(l) + "\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b--\r\n";
}

std::string body_structure(const Label& l) {
  return std::string(R"((("text" "plain" ("charset" ")") + l.label +
         R"(") NIL NIL "base64" 20 1)("application" "octet-stream" NIL NIL NIL "base64" 4 NIL ("attachment" ("filename*" ")" +
         file_name_parameter(l) + R"(")) NIL) "mixed"))";
}

const char* form_name(Form f) { return f == Form::WordB ? "B word" : f == Form::WordQ ? "Q word" : "raw 8-bit"; }

}  // namespace

TEST(HeaderCharsets, EveryLabelReadsAlikeEverywhere) {
  for (const Label& l : kLabels) {
    for (Form form : {Form::WordB, Form::WordQ, Form::Raw}) {
      SCOPED_TRACE(std::string(l.label) + ", " + form_name(form));
      const std::string name_txt = l.name + ".txt";

      // The reader: the whole message.
      auto parsed = mime::parse_message(whole_message(l, form));
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->subject(), l.subject);
      auto from = parsed->addresses("From");
      ASSERT_EQ(from.size(), 1u);
      EXPECT_EQ(from[0].name, l.name);
      EXPECT_EQ(from[0].addr, "sender@example.test");
      EXPECT_EQ(parsed->text_body(), l.subject);
      const auto listed = mime::list_attachments(*parsed);
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0].name, name_txt);
      const auto detail = mime::message_summary_from_parsed(*parsed, "1", "INBOX", false, std::nullopt, std::nullopt);
      EXPECT_EQ(detail.subject, l.subject);
      EXPECT_EQ(detail.attachment_names, std::vector<std::string>{name_txt});
      // The name a saved, opened or forwarded attachment goes by.
      EXPECT_EQ(providers::content_of_part(parsed->parts()[parsed->attachments()[0]]).name, name_txt);

      // The list: the header section with the server's BODYSTRUCTURE.
      mail::PreviewContext ctx;
      ctx.folder_id = "INBOX";
      mail::FetchItem item;
      item.seq = 1;
      item.uid = 7;
      item.header = header_section(l, form);
      item.body_structure = test::parse_bodystructure(body_structure(l));
      auto summary = preview::imap_summary_from_fetch(item, ctx);
      ASSERT_TRUE(summary);
      EXPECT_EQ(summary->second.subject, l.subject);
      ASSERT_TRUE(summary->second.from);
      EXPECT_EQ(summary->second.from->name, l.name);
      EXPECT_EQ(summary->second.attachment_names, std::vector<std::string>{name_txt});
    }
  }
}

// A run of words in several charsets, words split inside a character, and
// a label the table does not know.
TEST(HeaderCharsets, RunsOfWords) {
  const std::pair<std::string, std::string> cases[] = {
      // Two charsets side by side: the white space between words goes.
      {"=?x-sjis?B?k/qWew==?= =?x-gbk?B?u+HS6Q==?=", "日本会议"},
      // A Shift_JIS character split between two words reads whole.
      {"=?windows-31j?B?kw==?= =?windows-31j?B?+pZ7?=", "日本"},
      // A "B" and a "Q" word of one charset.
      {"=?iso-8859-1?Q?caf=E9?= =?iso-8859-1?B?IGNy6G1l?=", "café crème"},
      // Text around words keeps its spaces.
      {"Re: =?x-cp1256?B?x8zK48fa?= now", "Re: اجتماع now"},
      // A language suffix (RFC 2231 section 5).
      {"=?x-sjis*ja?B?k/qWew==?=", "日本"},
      // The system converter still reads what the table does not know.
      {"=?utf-7?Q?Hi_+AOk-?=", "Hi é"},
      // And what it only replaces (RFC 1557 Korean mail).
      {"=?ISO-2022-KR?B?GyQpQw4+SDNnDw==?=", "안녕"},
      // Base64 a mailer broke with a blank, read as GMime reads it.
      {"=?x-sjis?B?k/q Wew==?=", "日本"},
      // Not a word: one never closed.
      {"=?x-sjis?B?k/qWew==", "=?x-sjis?B?k/qWew=="},
  };
  for (const auto& [value, want] : cases) {
    auto parsed = mime::parse_message("Subject: " + value + "\r\n\r\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->subject(), want) << value;
  }
}

// A file name in a charset the table has no reading for (ISO-2022-KR, which
// it only replaces) reads as the system converter reads it, in the list and
// the reader alike.
TEST(HeaderCharsets, NamesInCharsetsTheTableOnlyReplaces) {
  const std::string param = "iso-2022-kr''%1B%24%29C%0E%3EH3g%0F.txt";
  auto parsed = mime::parse_message(
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename*=" +
      param + "\r\n\r\nx\r\n--b--\r\n");
  ASSERT_TRUE(parsed);
  const auto listed = mime::list_attachments(*parsed);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "안녕.txt");
  const auto chips = preview::imap_attachment_chips(
      test::parse_bodystructure(R"((("text" "plain" NIL NIL NIL "7bit" 2 1)("application" "octet-stream" NIL NIL NIL )"
                                R"("7bit" 1 NIL ("attachment" ("filename*" ")" +
                                param + R"(")) NIL) "mixed"))"));
  EXPECT_EQ(chips.names, std::vector<std::string>{"안녕.txt"});
}

// RFC 2047 section 5: an encoded word may stand in a phrase (a display name)
// or in free text, never inside an address. What looks like one in an
// address is part of the address, kept as written in the list and the
// reader alike, beside ordinary names in encoded words.
TEST(HeaderCharsets, AnAddressIsNeverDecoded) {
  struct Case {
    const char* field;
    std::string value;
    std::vector<std::string> want;  // "name <address>", "(none)" for no name
  };
  const Case cases[] = {
      {"From", "Bob <=?utf-8?q?x?=@example.com>", {"Bob <=?utf-8?q?x?=@example.com>"}},
      {"From", "=?utf-8?q?x?=@example.com", {"(none) <=?utf-8?q?x?=@example.com>"}},
      {"From", "=?utf-8?Q?J=C3=B6rg?= <=?utf-8?B?eA==?=@example.com>", {"J\u00f6rg <=?utf-8?B?eA==?=@example.com>"}},
      {"From", "bob@=?utf-8?q?x?=.example.com", {"(none) <bob@=?utf-8?q?x?=.example.com>"}},
      {"To",
       "Bob <=?utf-8?q?x?=@example.com>, Ann <ann@example.com>",
       {"Bob <=?utf-8?q?x?=@example.com>", "Ann <ann@example.com>"}},
      {"To",
       "=?utf-8?q?x?=@example.com, =?utf-8?B?WsO2ZQ==?= <zoe@example.com>",
       {"(none) <=?utf-8?q?x?=@example.com>", "Z\u00f6e <zoe@example.com>"}},
      {"Cc",
       "Team: =?utf-8?q?x?=@example.com, =?utf-8?Q?Ren=C3=A9?= <rene@example.com>;",
       {"(none) <=?utf-8?q?x?=@example.com>", "Ren\u00e9 <rene@example.com>"}},
      // Ordinary names beside them.
      {"From", "=?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <j@example.com>", {"J\u00f6rg M\u00fcller <j@example.com>"}},
      {"To",
       "=?utf-8?B?5bGx55Sw5aSq6YOO?= <yamada@example.jp>, plain@example.com",
       {"\u5c71\u7530\u592a\u90ce <yamada@example.jp>", "(none) <plain@example.com>"}},
      {"Cc", "\"Quoted Name\" <q@example.com>", {"Quoted Name <q@example.com>"}},
  };
  const auto people = [](const std::vector<mime::Mailbox>& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
      out.push_back((m.name && !m.name->empty() ? *m.name : "(none)") + " <" + m.addr.value_or("") + ">");
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + ": " + c.value);
    const std::string others = std::string(c.field) == "From" ? "To: me@example.test\r\n" : "From: a@example.test\r\n";
    auto parsed =
        mime::parse_message(std::string(c.field) + ": " + c.value + "\r\n" + others + "Subject: s\r\n\r\nhi\r\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(people(parsed->addresses(c.field)), c.want);
  }
}
