// What a text attachment is handed over as (saved, opened, forwarded):
// the sender's bytes, unless the part names its charset and every byte
// converts exactly, which gives UTF-8; and the charset it is then in, which
// the reader's list and a forward carry to the part they send.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/util/base64.hpp"
#include "message/mime_builder.hpp"
#include "mime/message.hpp"
#include "preview/detail.hpp"
#include "providers/imap/attachments.hpp"

using namespace qv;

namespace {

// A message from the sender with one attachment: `headers` are the part's
// own (its name and transfer encoding added), `bytes` its content.
std::string message_with(const std::string& headers, const std::string& bytes, bool quoted_printable = false) {
  return "From: Bo <bo@example.test>\r\nTo: a@example.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee attached.\r\n--b\r\n" +
         headers + "\r\nContent-Disposition: attachment; filename=\"file\"\r\nContent-Transfer-Encoding: " +
         (quoted_printable ? "quoted-printable\r\n\r\n" + bytes : "base64\r\n\r\n" + base64_encode(bytes)) +
         "\r\n--b--\r\n";
}

const std::string kKorean =
    "\x1B\x24\x29\x43\x0E\x48\x38\x40\x47\x0F\x20\x0E\x38\x5E\x38\x70\x0F\x3A\x20\x0E\x31\x5D\x3F\x64\x40\x4F\x0F\x20"
    "\x33\x0E\x3D\x43\x0F\x0A";
const std::string kUtf16 = std::string(
    "\xFF\xFE"
    "h\0\xE9\0"
    "\x3D\xD8\x00\xDE"
    "\n\0",
    12);
// "Köln, café" in UTF-16, each byte order, and in UTF-8.
const std::string kKolnBE("\x00\x4B\x00\xF6\x00\x6C\x00\x6E\x00\x2C\x00\x20\x00\x63\x00\x61\x00\x66\x00\xE9", 20);
const std::string kKolnLE("\x4B\x00\xF6\x00\x6C\x00\x6E\x00\x2C\x00\x20\x00\x63\x00\x61\x00\x66\x00\xE9\x00", 20);
const std::string kKoln = "K\xC3\xB6ln, caf\xC3\xA9";
const std::string kFoldedInvite =
    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:R\xC3\r\n \xA9union\r\nLOCATION:Z\xC3\xBCrich\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

}  // namespace

TEST(HandedOver, TextAttachmentsKeepTheSendersContent) {
  struct Case {
    const char* name;
    std::string headers;
    std::string sent;  // the content as the sender's bytes (before transfer encoding)
    std::string data;  // what is saved, opened and forwarded
    std::string mime;  // as listed and fetched, and as the forward's part is labelled
    bool quoted_printable = false;
  };
  const Case cases[] = {
      // The ordinary ones: a charset named and every byte converting keeps
      // the UTF-8 the interface is handed.
      {"UTF-8 named", "Content-Type: text/plain; charset=utf-8", "caf\xC3\xA9\n", "caf\xC3\xA9\n",
       "text/plain; charset=utf-8"},
      {"Latin-1 named", "Content-Type: text/plain; charset=ISO-8859-1", "caf=E9\r\n", "caf\xC3\xA9\r\n",
       "text/plain; charset=utf-8", true},
      {"windows-1252 named", "Content-Type: text/csv; charset=windows-1252", "\x80 5\r\n", "\xE2\x82\xAC 5\r\n",
       "text/csv; charset=utf-8"},
      {"UTF-16 named", "Content-Type: text/plain; charset=utf-16le", std::string("o\0k\0", 4), "ok",
       "text/plain; charset=utf-8"},
      {"ASCII with no charset", "Content-Type: text/plain", "plain\n", "plain\n", "text/plain"},
      // A byte order mark decides the order before the label; "UTF-16"
      // without one is big-endian (RFC 2781).
      {"UTF-16 with the big-endian mark", "Content-Type: text/plain; charset=UTF-16", "\xFE\xFF" + kKolnBE, kKoln,
       "text/plain; charset=utf-8"},
      {"UTF-16 with the little-endian mark", "Content-Type: text/plain; charset=UTF-16", "\xFF\xFE" + kKolnLE, kKoln,
       "text/plain; charset=utf-8"},
      {"UTF-16 without a mark", "Content-Type: text/plain; charset=utf-16", kKolnBE, kKoln,
       "text/plain; charset=utf-8"},
      {"UTF-16LE labelled, the big-endian mark", "Content-Type: text/plain; charset=UTF-16LE", "\xFE\xFF" + kKolnBE,
       kKoln, "text/plain; charset=utf-8"},
      {"UTF-16BE labelled, the little-endian mark", "Content-Type: text/plain; charset=UTF-16BE", "\xFF\xFE" + kKolnLE,
       kKoln, "text/plain; charset=utf-8"},
      {"the UTF-8 mark under a Shift_JIS label", "Content-Type: text/plain; charset=shift_jis",
       "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC", "text/plain; charset=utf-8"},
      // The sender's bytes: a reading that would lose or guess.
      {"ISO-2022-KR", "Content-Type: text/plain; charset=ISO-2022-KR", kKorean, kKorean,
       "text/plain; charset=ISO-2022-KR"},
      {"UTF-16 with a byte-order mark and no charset", "Content-Type: text/plain", kUtf16, kUtf16, "text/plain"},
      {"Latin-1 csv without a charset", "Content-Type: text/csv", "Jos\xE9;Z\xFCrich\r\n", "Jos\xE9;Z\xFCrich\r\n",
       "text/csv"},
      {"Latin-1 invitation without a charset", "Content-Type: text/calendar; method=REQUEST", "SUMMARY:R\xE9union\r\n",
       "SUMMARY:R\xE9union\r\n", "text/calendar"},
      {"Latin-1 under a UTF-8 label", "Content-Type: text/plain; charset=utf-8", "caf\xE9", "caf\xE9",
       "text/plain; charset=utf-8"},
      {"a fold inside a UTF-8 character", "Content-Type: text/calendar; charset=utf-8", kFoldedInvite, kFoldedInvite,
       "text/calendar; charset=utf-8"},
      {"a charset nobody knows", "Content-Type: text/plain; charset=x-unknown", "a\xE9", "a\xE9",
       "text/plain; charset=x-unknown"},
      {"UTF-16 broken off inside a unit", "Content-Type: text/plain; charset=UTF-16",
       "\xFE\xFF" + kKolnBE + std::string(1, '\0'), "\xFE\xFF" + kKolnBE + std::string(1, '\0'),
       "text/plain; charset=UTF-16"},
      // A file that names its own charset in its content reads by that name:
      // converted, "Caf\xE9" would read "CafÃ©" by its own declaration.
      {"HTML naming its charset in a meta", "Content-Type: text/html; charset=windows-1252",
       "<html><head><meta charset=\"windows-1252\"></head><body>Caf\xE9 cr\xE8me</body></html>\r\n",
       "<html><head><meta charset=\"windows-1252\"></head><body>Caf\xE9 cr\xE8me</body></html>\r\n",
       "text/html; charset=windows-1252"},
      {"HTML naming its charset by http-equiv", "Content-Type: text/html; charset=ISO-8859-1",
       "<!-- note --><META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=iso-8859-1'><p>Z\xFCrich",
       "<!-- note --><META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=iso-8859-1'><p>Z\xFCrich",
       "text/html; charset=ISO-8859-1"},
      {"XML declaring its encoding", "Content-Type: text/xml; charset=ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<city>Z\xFCrich Stra\xDF"
       "e</city>\n",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<city>Z\xFCrich Stra\xDF"
       "e</city>\n",
       "text/xml; charset=ISO-8859-1"},
      // ... and one that names none is converted as before.
      {"HTML whose meta names no charset", "Content-Type: text/html; charset=windows-1252",
       "<meta name=\"viewport\" content=\"width=device-width\"><p>Caf\xE9",
       "<meta name=\"viewport\" content=\"width=device-width\"><p>Caf\xC3\xA9", "text/html; charset=utf-8"},
      {"XML without an encoding", "Content-Type: text/xml; charset=ISO-8859-1",
       "<?xml version=\"1.0\"?>\n<c>Z\xFCrich</c>\n", "<?xml version=\"1.0\"?>\n<c>Z\xC3\xBCrich</c>\n",
       "text/xml; charset=utf-8"},
      {"no Content-Type", "X-Note: none", "Jos\xE9", "Jos\xE9", "application/octet-stream"},
      {"the same bytes as octets", "Content-Type: application/octet-stream", kKorean, kKorean,
       "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = mime::parse_message(message_with(c.headers, c.sent, c.quoted_printable));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->attachments().size(), 1u);
    const auto content = providers::content_of_part(parsed->parts()[parsed->attachments()[0]]);
    EXPECT_EQ(content.data, c.data);
    EXPECT_EQ(content.mime_type, c.mime);
    const auto listed = mime::list_attachments(*parsed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].mime_type, c.mime);

    // A forward: the listed type, the data handed over.
    message::OutgoingMessage forward;
    forward.to = {{std::nullopt, "c@example.test"}};
    forward.subject = "Fwd: s";
    forward.text = "see below";
    forward.attachments = {{"file", listed[0].mime_type, base64_encode(content.data)}};
    auto built = message::build_mime_message({"a@example.test", "A"}, forward, false);
    ASSERT_TRUE(built);
    auto sent = mime::parse_message(built->bytes);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->attachments().size(), 1u);
    const mime::Part& part = sent->parts()[sent->attachments()[0]];
    EXPECT_EQ(part.decoded_contents(), c.data);
    const auto charset = part.content_type_param("charset");
    EXPECT_EQ(part.mime_type() + (charset ? "; charset=" + *charset : ""), c.mime);
  }
}
