// Large attachments: a source parsed in place (the parsed message keeps it
// alive through moves) and parts decoded a chunk at a time, with escapes
// and base64 quanta falling across the chunk boundaries.
#include <gtest/gtest.h>

#include <random>

#include "attachments/fetch.hpp"
#include "base/util/base64.hpp"
#include "mime/message.hpp"
#include "providers/imap/attachments.hpp"

using namespace qv;

namespace {

std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string message_with(const std::string& headers, const std::string& body) {
  return "From: a@example.test\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n" +
         headers + "\r\n" + body + "\r\n--b--\r\n";
}

std::string first_attachment(const std::optional<mime::ParsedMessage>& m) {
  EXPECT_TRUE(m);
  if (!m || m->attachments().empty()) return "<none>";
  return providers::content_of_part(m->parts()[m->attachments()[0]]).data;
}

}  // namespace

TEST(LargeParts, DecodedAcrossChunkBoundaries) {
  const std::string bin = random_bytes(300'001, 1);
  // Quoted-printable: every byte escaped, so escapes straddle every boundary.
  std::string qp_text, qp_want;
  for (int i = 0; i < 70'000; ++i) {
    const char c = static_cast<char>('A' + i % 26);
    qp_want += c;
    char esc[4];
    std::snprintf(esc, sizeof esc, "=%02X", static_cast<unsigned char>(c));
    qp_text += esc;
    if (i % 20 == 19) qp_text += "=\r\n";  // soft line breaks
  }
  std::string plain(200'000, 'x');
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"base64 in lines",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a\r\n"
       "Content-Transfer-Encoding: base64\r\n",
       base64_encode_lines(bin), bin},
      {"base64 in one line",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a\r\n"
       "Content-Transfer-Encoding: base64\r\n",
       base64_encode(bin), bin},
      {"quoted-printable",
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n",
       qp_text, qp_want},
      {"7bit", "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a\r\n", plain,
       plain},
  };
  for (const auto& c : cases) {
    const std::string source = message_with(c.headers, c.body);
    EXPECT_EQ(first_attachment(mime::parse_message(source)), c.want) << c.name;
    std::string owned = source;
    EXPECT_EQ(first_attachment(mime::parse_message_in_place(std::move(owned))), c.want) << c.name << " in place";
  }
}

TEST(LargeParts, InPlaceSourceLivesWithTheMessage) {
  const std::string bin = random_bytes(200'000, 2);
  std::string source = message_with(
      "Content-Type: application/pdf; name=big.pdf\r\nContent-Transfer-Encoding: base64\r\n", base64_encode_lines(bin));
  auto parsed = mime::parse_message_in_place(std::move(source));
  ASSERT_TRUE(parsed);
  // Moved twice, and the string it came from reused: the parts still read.
  mime::ParsedMessage moved = std::move(*parsed);
  parsed.reset();
  std::vector<mime::ParsedMessage> holder;
  holder.push_back(std::move(moved));
  source.assign(300'000, 'z');
  const mime::ParsedMessage& m = holder.front();
  ASSERT_EQ(m.attachments().size(), 1u);
  auto content = providers::content_of_part(m.parts()[m.attachments()[0]]);
  EXPECT_EQ(content.name, "big.pdf");
  EXPECT_EQ(content.data, bin);
  // A source that is no message gives its bytes back without a trace.
  (void)mime::parse_message_in_place(std::string(100'000, '\0'));
}
