// What the MIME parser is handed of a stranger's header fields is bounded
// first: an address field nested deeper than any mail needs reads as the
// addresses before the bound (the parser recurses once per group), and an
// encoded word that never closes reads as the text it is, wherever the field
// stands (an attached message's, an attachment's). The cost side is in the
// input-cost table; here the readings.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "attachments/file_names.hpp"
#include "base/util/text.hpp"
#include "message/mime_builder.hpp"
#include "mime/encoded_words.hpp"
#include "mime/header_block.hpp"
#include "mime/header_bounds.hpp"
#include "mime/message.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "providers/imap/attachments.hpp"
#include "support/bodystructure_text.hpp"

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

// What a person sees of a message and takes out of it: the subject, the
// addresses, every part's name and bytes (the body text among them).
struct Reading {
  std::string subject;
  std::vector<std::string> addresses;  // "field: name <address>"
  std::vector<std::string> names;      // per part that is no multipart
  std::vector<std::string> bytes;      // the same parts' decoded bytes
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
  os << "subject [" << r.subject << "]\n";
  for (const auto& a : r.addresses) os << "  " << a << "\n";
  for (size_t k = 0; k < r.names.size(); ++k)
    os << "  part [" << r.names[k] << "] " << r.bytes[k].size() << " bytes: [" << r.bytes[k].substr(0, 400) << "]\n";
  return os;
}

constexpr const char* kAddressFields[] = {"From", "To", "Cc", "Reply-To"};

std::string take(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

void add_addresses(std::string_view field, InternetAddressList* list, std::vector<std::string>& out) {
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      add_addresses(field, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
      continue;
    }
    const char* name = internet_address_get_name(a);
    const char* addr =
        INTERNET_ADDRESS_IS_MAILBOX(a) ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)) : "";
    out.push_back(std::string(field) + ": " + text::to_valid_utf8(name ? name : "") + " <" + (addr ? addr : "") + ">");
  }
}

// `crlf`: with CR LF line ends, as the messages here are written.
std::string written(GMimeObject* obj, bool crlf = false) {
  GMimeStream* mem = g_mime_stream_mem_new();
  GMimeFormatOptions* options = crlf ? g_mime_format_options_new() : nullptr;
  if (options) g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  g_mime_object_write_to_stream(obj, options, mem);
  if (options) g_mime_format_options_free(options);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out(reinterpret_cast<const char*>(arr->data), arr->len);
  g_object_unref(mem);
  return out;
}

// The message as GMime alone reads it, handed the bytes parse_message hands
// it (a header block that runs into the body ends where it stops), with no
// bound: the same fields and parts, read through GMime's own calls.
Reading read_by_gmime_alone(std::string_view source) {
  ensure_init();
  std::string bytes(source);
  const HeaderBlock block = find_header_block(bytes);
  if (!block.terminated) bytes.insert(block.end, block.line_break);
  auto construct = [](const std::string& b) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(b.data(), b.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return m;
  };
  GMimeMessage* msg = construct(bytes);
  if (!msg) msg = construct(std::string(block.line_break) + bytes);
  Reading r;
  if (!msg) return r;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
  auto last_raw = [&](const char* name) -> std::optional<std::string> {
    for (int i = g_mime_header_list_get_count(headers) - 1; i >= 0; --i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
      if (text::iequals_ascii(g_mime_header_get_name(h), name)) {
        std::string v = g_mime_header_get_raw_value(h);
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
      }
    }
    return std::nullopt;
  };
  if (auto raw = last_raw("Subject")) {
    std::string unfolded = take(g_mime_utils_header_unfold(words_in_utf8(*raw, WordsIn::Text).c_str()));
    std::string decoded = take(g_mime_utils_header_decode_text(nullptr, unfolded.c_str()));
    r.subject = text::to_valid_utf8(decoded.substr(std::min(decoded.size(), decoded.find_first_not_of(" \t"))));
  }
  for (const char* field : kAddressFields)
    if (auto raw = last_raw(field)) {
      InternetAddressList* list = internet_address_list_parse(nullptr, words_in_utf8(*raw, WordsIn::Phrase).c_str());
      add_addresses(field, list, r.addresses);
      if (list) g_object_unref(list);
    }
  std::vector<GMimeObject*> stack{g_mime_message_get_mime_part(msg)};
  while (!stack.empty()) {
    GMimeObject* obj = stack.back();
    stack.pop_back();
    if (!obj) continue;
    if (GMIME_IS_MULTIPART(obj)) {
      for (int i = g_mime_multipart_get_count(GMIME_MULTIPART(obj)) - 1; i >= 0; --i)
        stack.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(obj), i));
      continue;
    }
    const char* name = g_mime_object_get_content_disposition_parameter(obj, "filename");
    if (!name) name = g_mime_object_get_content_type_parameter(obj, "name");
    r.names.push_back(name ? name : "-");
    if (GMIME_IS_MESSAGE_PART(obj)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
      // Written back as GMime reads it, with the message's line ends: for
      // these well-formed messages the attached message as sent, but for the
      // line break before the boundary after it (the boundary's own).
      const bool crlf = block.line_break == "\r\n";
      std::string bytes = inner ? written(GMIME_OBJECT(inner), crlf) : "";
      const std::string_view line_break = crlf ? "\r\n" : "\n";
      if (bytes.size() >= line_break.size() &&
          bytes.compare(bytes.size() - line_break.size(), line_break.size(), line_break) == 0)
        bytes.resize(bytes.size() - line_break.size());
      r.bytes.push_back(std::move(bytes));
    } else if (GMIME_IS_PART(obj) && g_mime_part_get_content(GMIME_PART(obj))) {
      GMimeStream* mem = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(obj)), mem);
      GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
      r.bytes.emplace_back(reinterpret_cast<const char*>(arr->data), arr->len);
      g_object_unref(mem);
    } else {
      r.bytes.emplace_back();
    }
  }
  g_object_unref(msg);
  return r;
}

// The same through the reader's own parse, which bounds what GMime reads.
Reading read_as_the_reader_does(const ParsedMessage& m) {
  Reading r;
  r.subject = m.subject().value_or("");
  for (const char* field : kAddressFields)
    for (const auto& a : m.addresses(field))
      r.addresses.push_back(std::string(field) + ": " + a.name.value_or("") + " <" + a.addr.value_or("") + ">");
  for (const auto& p : m.parts()) {
    if (p.is_multipart()) continue;
    r.names.push_back(p.attachment_name().value_or("-"));
    r.bytes.push_back(p.decoded_contents());
  }
  return r;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
      // A quoted string or a comment opens no group where the parser reads
      // it as one; where it may read on from inside it (after a token it
      // cannot read, from a "," or ";"; after a domain literal, from its
      // "]"), its colons count.
      {"colons in a quoted name",
       "From: \"" + deep + "\" <x@example.org>\r\nTo: t@example.org",
       {"x@example.org"},
       {"t@example.org"}},
      {"colons in a comment",
       "From: x@example.org (" + deep + ")\r\nTo: t@example.org",
       {"x@example.org"},
       {"t@example.org"}},
      {"read on from a comma inside quotes", "From: @ \"x, " + deep + "\"\r\nTo: t@example.org", {}, {"t@example.org"}},
      {"read on from a comma inside a comment",
       "From: @ (x, " + deep + ")\r\nTo: t@example.org",
       {},
       {"t@example.org"}},
      {"read on from a domain literal's end inside quotes",
       "From: x@[a\"] " + deep + "\"\r\nTo: t@example.org",
       {"x@[a\"]"},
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
// From must not take the reader down either, and it is saved as it was
// sent, not as the parser was handed it.
TEST(HeaderBounds, AnAttachedMessagesNestedFromOpens) {
  const std::string from = "x@example.org, " + nested_groups(50000);
  const std::string source = attached_message("From: " + from);
  auto opened = detail_from_source(source, "1", "INBOX", {});
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->attachments.size(), 1u);
  EXPECT_EQ(opened->attachments[0].mime_type, "message/rfc822");
  EXPECT_EQ(opened->summary.from->email, "s@example.org");
  for (bool in_place : {false, true}) {
    auto parsed = in_place ? parse_message_in_place(std::string(source)) : parse_message(source);
    ASSERT_TRUE(parsed);
    const std::string saved = parsed->parts()[parsed->attachments().front()].decoded_contents();
    // Its own bytes, CR LF line ends and all.
    const std::string sent = "From: " + from + "\r\n";
    EXPECT_EQ(saved.substr(0, sent.size()), sent);
  }
}

// Encoded words: those that close read as before, wherever they stand;
// one that never closes reads as the text its sender wrote.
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
      {"unclosed words", "Subject: =?a?B?x =?utf-8?B?Y2Fmw6k=", "=?a?B?x =?utf-8?B?Y2Fmw6k=", ""},
      // GMime reads on as text from the "?" that ends a charset with no
      // encoding after it: "=?U…" inside "=?= =?U…" starts no word, and the
      // word "=?=8?B?…?=" further on decodes.
      {"a word's start inside a charset",
       "Subject: Is?S2Fmw6k=?= =?Uad!=?B?utu=?5 ?f-8?B?Y2Fmw6k=?=8?B?Y2Fmw6k=?= ad!=?B?",
       "Is?S2Fmw6k=?= =?Uad!=?B?utu=?5 ?f-8?B?Y2Fmw6kcaf\u00e9 ad!=?B?", ""},
      {"a file name that closes",
       "Subject: s" + part + "Content-Disposition: attachment; filename=\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\"", "s",
       "r\u00e9sum\u00e9.pdf"},
      {"a file name of unclosed words",
       "Subject: s" + part + "Content-Disposition: attachment; filename=\"=?a?B?x=?a?B?x\"", "s", "=?a?B?x=?a?B?x"},
      {"a file name whose word closes in another value",
       "Subject: s" + part + "Content-Disposition: attachment; filename==?a?B?x; size=\"?=\"", "s", "=?a?B?x"},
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

// Mail that mailers really write reads as GMime alone reads it: the bound
// changes only what GMime would read at a cost out of proportion to the
// bytes. An encoded word that closes decodes whatever it holds (a comma,
// parentheses, quotes, spaces); a body line is never a header field; the
// bytes handed out of a part, an attached message's too, are the sender's.
TEST(HeaderBounds, LegitimateMailReadsAsWithoutTheBound) {
  struct Case {
    std::string name;
    std::string source;
    std::string body_holds;  // a line the body text keeps, when given
  };
  std::vector<Case> cases;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + "/mail"))
    if (entry.path().extension() == ".eml")
      cases.push_back({entry.path().filename().string(), file_text(entry.path()), ""});
  const std::string head = "From: s@example.org\r\nTo: t@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
  const auto with_from = [&](std::string_view from) {
    return "From: " + std::string(from) + "\r\nTo: t@example.org\r\nSubject: s\r\n\r\nbody\r\n";
  };
  cases.push_back({"a name with a comma in its encoded word",
                   with_from("=?utf-8?Q?M=C3=BCller,_J=C3=B6rg?= <joerg@example.com>"), ""});
  cases.push_back(
      {"the same inside quotes", with_from("\"=?utf-8?Q?M=C3=BCller,_J=C3=B6rg?=\" <joerg@example.com>"), ""});
  cases.push_back(
      {"a name with parentheses in its encoded word",
       with_from("=?utf-8?Q?J=C3=B6rg_(Work)?= <joerg@example.com>, =?utf-8?B?SsO2cmcgKFdvcmsp?= <j@example.com>"),
       ""});
  cases.push_back({"a name with a space in its encoded word",
                   with_from("=?utf-8?Q?J=C3=B6rg M=C3=BCller?= <joerg@example.com>"), ""});
  cases.push_back(
      {"a comment that names the sender", with_from("joerg@example.com (=?utf-8?Q?J=C3=B6rg_M=C3=BCller?=)"), ""});
  const auto with_attachment = [&](std::string_view fields) {
    return head +
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee "
           "attached\r\n--b\r\n" +
           std::string(fields) + "\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
  };
  cases.push_back(
      {"a file name with spaces in its encoded word",
       with_attachment("Content-Type: application/pdf\r\n"
                       "Content-Disposition: attachment; filename=\"=?utf-8?Q?Quarterly report =C3=A9t=C3=A9.pdf?=\""),
       ""});
  cases.push_back(
      {"a part name with a space in its encoded word",
       with_attachment("Content-Type: application/pdf; name=\"=?iso-8859-1?Q?Pr=E9sentation client.pdf?=\""), ""});
  cases.push_back({"an unquoted name with a space in its encoded word",
                   with_attachment("Content-Type: application/pdf; name==?utf-8?Q?a b.pdf?=; x=y"), ""});
  std::string log = "Hello,\r\n\r\nthe build broke again:\r\n\r\n-----Original Message-----\r\nFrom: build bot\r\n";
  for (int k = 0; k < 200; ++k) log += "  step " + std::to_string(k) + " done: status: =?x?Q?\r\n";
  log += "\r\nThanks\r\n";
  cases.push_back({"a body quoting header lines after a line of dashes", head + "\r\n" + log, "step 199 done"});
  cases.push_back({"the same in a part of a multipart",
                   head +
                       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
                       log + "--b--\r\n",
                   "step 199 done"});
  cases.push_back({"a support mail quoting raw headers under dashes",
                   head + "\r\nThe bounce:\r\n-----\r\nFrom: =?utf-8?Q?M=C3=BCller,_J=C3=B6rg?= <joerg@example.com>\r\n"
                          "Subject: =?utf-8?Q?a?= =?utf-8?Q?b\r\n\r\nend\r\n",
                   "Subject: =?utf-8?Q?a?= =?utf-8?Q?b"});
  const std::string inner =
      "From: =?utf-8?Q?M=C3=BCller,_J=C3=B6rg?= <joerg@example.com>\r\nSubject: =?utf-8?Q?J=C3=B6rg_(Work)?=\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"i\"\r\n\r\n--i\r\n"
      "Content-Type: text/plain\r\n\r\ninner body\r\n-- \r\nJ\r\n--i\r\nContent-Type: application/pdf\r\n"
      "Content-Disposition: attachment; filename=\"=?utf-8?Q?Quarterly report =C3=A9t=C3=A9.pdf?=\"\r\n\r\n"
      "%PDF\r\n--i--\r\n";
  const std::string attached = head +
                               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
                               "text/plain\r\n\r\nsee attached\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n" +
                               inner;
  cases.push_back({"an attached message", attached + "--b--\r\n", ""});
  // Large enough to be read in place, not copied.
  cases.push_back(
      {"an attached message in a large message",
       attached + "--b\r\nContent-Type: text/plain; name=big.txt\r\n\r\n" + std::string(70000, 'x') + "\r\n--b--\r\n",
       ""});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading alone = read_by_gmime_alone(c.source);
    auto copied = parse_message(c.source);
    ASSERT_TRUE(copied);
    EXPECT_EQ(read_as_the_reader_does(*copied), alone);
    auto in_place = parse_message_in_place(std::string(c.source));
    ASSERT_TRUE(in_place);
    EXPECT_EQ(read_as_the_reader_does(*in_place), alone);
    if (!c.body_holds.empty()) {
      EXPECT_NE(copied->text_body().value_or("").find(c.body_holds), std::string::npos);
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

// A subject, the recipients and a file name read as their sender wrote
// them, in the list (the header section and the server's BODYSTRUCTURE),
// the reader, the attachment handed over and the file saved: each as
// Python's email package reads the same message (policy default), the
// shapes a bound or a decoding once changed beside their ordinary
// neighbours.
TEST(HeaderBounds, FieldsReadAsTheirSenderWroteThem) {
  // Each recipient as "name <address>", or its address alone.
  const auto people = [](const std::vector<mail::EmailAddress>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name ? *a.name + " <" + a.email + ">" : a.email);
    return out;
  };
  std::string team_to;
  std::vector<std::string> team;
  for (int n = 0; n < 300; ++n) {
    const std::string k = std::to_string(n);
    team_to += std::string(n ? ",\r\n " : "") + "\"Team " + k + ": Ops\" <t" + k + "@example.test>";
    team.push_back("Team " + k + ": Ops <t" + k + "@example.test>");
  }
  struct Case {
    const char* name;
    std::string fields;          // the message's own, beside From
    std::string part;            // the attachment's header fields, when it has one
    std::string part_structure;  // its BODYSTRUCTURE as the server reports it
    std::string subject;
    std::vector<std::string> to;
    std::string file_name;
  };
  const std::vector<std::string> one{"bob@example.test"};
  std::vector<std::string> team_and_bob = team;
  team_and_bob.push_back("Why does =?UTF-8?Q? show <bob@example.test>");
  const Case cases[] = {
      {"a plain subject", "Subject: Lunch plans\r\nTo: bob@example.test", "", "", "Lunch plans", one, ""},
      {"a subject in an encoded word", "Subject: =?utf-8?Q?Caf=C3=A9_au_lait?=\r\nTo: bob@example.test", "", "",
       "Caf\u00e9 au lait", one, ""},
      {"a subject that mentions an encoded word's start",
       "Subject: Why does my subject show =?UTF-8?Q? instead of my text\r\nTo: bob@example.test", "", "",
       "Why does my subject show =?UTF-8?Q? instead of my text", one, ""},
      {"a subject asking whether x =? y", "Subject: Is x =? y, and a=?b?c\r\nTo: bob@example.test", "", "",
       "Is x =? y, and a=?b?c", one, ""},
      {"recipients in a group",
       "Subject: s\r\nTo: Team: a@example.test, b@example.test;, c@example.test",
       "",
       "",
       "s",
       {"a@example.test", "b@example.test", "c@example.test"},
       ""},
      {"300 recipients with a colon in their names", "Subject: s\r\nTo: " + team_to, "", "", "s", team, ""},
      {"a long list with a name that mentions an encoded word's start",
       "Subject: s\r\nTo: " + team_to + ",\r\n \"Why does =?UTF-8?Q? show\" <bob@example.test>", "", "", "s",
       team_and_bob, ""},
      {"recipients' names in an encoded word and mentioning one's start",
       "Subject: s\r\nTo: \"Why does =?UTF-8?Q? show\" <bob@example.test>, =?utf-8?Q?J=C3=B6rg?= <j@example.test>",
       "",
       "",
       "s",
       {"Why does =?UTF-8?Q? show <bob@example.test>", "J\u00f6rg <j@example.test>"},
       ""},
      {"a plain file name", "Subject: s\r\nTo: bob@example.test",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"Quarterly report.pdf\"",
       R"(("application" "pdf" NIL NIL NIL "base64" 12 NIL ("attachment" ("filename" "Quarterly report.pdf")) NIL NIL))",
       "s", one, "Quarterly report.pdf"},
      {"a file name in one base64 word", "Subject: s\r\nTo: bob@example.test",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
       " filename=\"=?utf-8?B?UHLDpHNlbnRhdGlvbi5wZGY=?=\"",
       R"(("application" "pdf" NIL NIL NIL "base64" 12 NIL ("attachment" ("filename" "=?utf-8?B?UHLDpHNlbnRhdGlvbi5wZGY=?=")) NIL NIL))",
       "s", one, "Pr\u00e4sentation.pdf"},
      {"a file name in base64 words, one of them padded", "Subject: s\r\nTo: bob@example.test",
       "Content-Type: application/vnd.openxmlformats-officedocument.presentationml.presentation\r\n"
       "Content-Disposition: attachment;\r\n filename=\"=?utf-8?B?UHLDpHNlbnRhdGlvbiDDnGJlcnNpY2h0IFE=?=\r\n"
       " =?utf-8?B?NCAyMDI2IGZpbmFsLnBwdHg=?=\"",
       R"(("application" "vnd.openxmlformats-officedocument.presentationml.presentation" NIL NIL NIL "base64" 12 NIL ("attachment" ("filename" "=?utf-8?B?UHLDpHNlbnRhdGlvbiDDnGJlcnNpY2h0IFE=?= =?utf-8?B?NCAyMDI2IGZpbmFsLnBwdHg=?=")) NIL NIL))",
       "s", one, "Pr\u00e4sentation \u00dcbersicht Q4 2026 final.pptx"},
      {"an RFC 2231 file name in UTF-8", "Subject: s\r\nTo: bob@example.test",
       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf",
       R"(("application" "pdf" NIL NIL NIL "base64" 12 NIL ("attachment" ("filename*" "utf-8''r%C3%A9sum%C3%A9.pdf")) NIL NIL))",
       "s", one, "r\u00e9sum\u00e9.pdf"},
      {"an RFC 2231 file name in Latin-1", "Subject: s\r\nTo: bob@example.test",
       "Content-Type: application/pdf\r\n"
       "Content-Disposition: attachment; filename*=iso-8859-1'de'Pr%E4sentation%20%DCbersicht.pdf",
       R"(("application" "pdf" NIL NIL NIL "base64" 12 NIL ("attachment" ("filename*" "iso-8859-1'de'Pr%E4sentation%20%DCbersicht.pdf")) NIL NIL))",
       "s", one, "Pr\u00e4sentation \u00dcbersicht.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = "From: Alice <alice@example.test>\r\n" + c.fields + "\r\nMIME-Version: 1.0\r\n";
    std::string source, structure;
    if (c.part.empty()) {
      source = header + "Content-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n";
      structure = R"(("text" "plain" ("charset" "utf-8") NIL NIL "7bit" 7 1 NIL NIL NIL NIL))";
    } else {
      source = header +
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n--b\r\n" +
               c.part + "\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
      structure = R"((("text" "plain" ("charset" "utf-8") NIL NIL "7bit" 7 1 NIL NIL NIL NIL))" + c.part_structure +
                  R"( "mixed" ("boundary" "b") NIL NIL NIL))";
    }
    const std::vector<std::string> names =
        c.file_name.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file_name};

    // The list: the header section and the structure.
    mail::FetchItem item;
    item.uid = 1;
    item.header = source.substr(0, source.find("\r\n\r\n") + 4);
    item.body_structure = test::parse_bodystructure(structure);
    auto listed = preview::imap_summary_before_preview(item, "INBOX");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->summary.subject, c.subject);
    EXPECT_EQ(people(listed->summary.to), c.to);
    EXPECT_EQ(listed->summary.attachment_names, names);

    // The reader.
    auto opened = detail_from_source(source, "1", "INBOX", {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->summary.subject, c.subject);
    EXPECT_EQ(people(opened->summary.to), c.to);
    std::vector<std::string> shown;
    for (const auto& a : opened->attachments) shown.push_back(a.name);
    EXPECT_EQ(shown, names);

    // The attachment handed over, and the name of the file it is saved as.
    auto parsed = parse_message(source);
    ASSERT_TRUE(parsed);
    std::vector<std::string> handed, saved;
    for (size_t at : parsed->attachments()) {
      const auto content = providers::content_of_part(parsed->parts()[at]);
      handed.push_back(content.name);
      saved.push_back(attachments::sanitize_file_name(content.name));
    }
    EXPECT_EQ(handed, names);
    EXPECT_EQ(saved, names);
  }
}

// An encoded word of `charset` and `encoding` ('B' or 'Q') holding `bytes`.
std::string encoded_word(std::string_view charset, char encoding, std::string_view bytes) {
  std::string text;
  if (encoding == 'B') {
    text = take(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  } else {
    for (unsigned char c : bytes) {
      static const char hex[] = "0123456789ABCDEF";
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        text += static_cast<char>(c);
      else
        text += {'=', hex[c >> 4], hex[c & 15]};
    }
  }
  return "=?" + std::string(charset) + "?" + encoding + "?" + text + "?=";
}

// The subject of a message as the list reads it (its header section), as
// the reader reads it (the whole message), and as a reply sends it (the
// reader's subject behind "Re: ", read back from the built message by
// GMime alone).
struct SubjectRoads {
  std::string listed, opened, replied;
};

SubjectRoads read_subject_on_every_road(const std::string& subject_value, std::string_view charset) {
  const std::string header = "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject:" + subject_value +
                             "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + std::string(charset) +
                             "\r\n\r\n";
  SubjectRoads out;
  mail::FetchItem item;
  item.uid = 1;
  item.header = header;
  item.body_structure = test::parse_bodystructure(R"(("text" "plain" ("charset" ")" + std::string(charset) +
                                                  R"(") NIL NIL "7bit" 6 1 NIL NIL NIL NIL))");
  if (auto listed = preview::imap_summary_before_preview(item, "INBOX")) out.listed = listed->summary.subject;
  if (auto opened = detail_from_source(header + "hello\r\n", "1", "INBOX", {})) out.opened = opened->summary.subject;
  message::OutgoingMessage reply;
  reply.to = {{std::nullopt, "ann@example.test"}};
  reply.subject = "Re: " + out.opened;
  reply.text = "Thanks";
  auto built = message::build_mime_message({"bob@example.test", "Bob"}, reply, false, {"host.test", {}, "<r@x>"});
  if (!built) return out;
  const std::string& bytes = built->bytes;
  const size_t at = bytes.find("\r\nSubject:");
  if (at == std::string::npos) return out;
  size_t end = at + 2;
  do end = bytes.find("\r\n", end) + 2;
  while (bytes[end] == ' ' || bytes[end] == '\t');
  const std::string raw = bytes.substr(at + 10, end - 2 - at - 10);
  const std::string unfolded = take(g_mime_utils_header_unfold(raw.c_str()));
  std::string decoded = take(g_mime_utils_header_decode_text(nullptr, unfolded.c_str()));
  out.replied = decoded.substr(std::min(decoded.size(), decoded.find_first_not_of(" \t")));
  return out;
}

// A subject longer than the bound on what is read of it reads, in the
// list, the reader and a reply, as far as its whole encoded words (and
// whole characters) go: never a piece of a word its sender wrote.
TEST(HeaderBounds, AnOverlongSubjectReadsAsItsWholeWords) {
  // The value's bytes as read: "Subject:" counts against the bound.
  const size_t read = kDecodedSubjectBytes - std::string_view("Subject:").size();
  struct Words {
    const char* name;
    std::string charset;
    char encoding;
    std::string bytes;  // one word's, in its charset
    std::string text;   // the same in UTF-8
  };
  const Words words[] = {
      {"UTF-8 base64, 45 letters a word", "utf-8", 'B', std::string(45, 's'), std::string(45, 's')},
      {"UTF-8 quoted", "utf-8", 'Q', "caf\xc3\xa9 au lait ", "caf\u00e9 au lait "},
      {"Latin-1 quoted", "iso-8859-1", 'Q', "Pr\xe9sentation ", "Pr\u00e9sentation "},
      {"KOI8-R base64", "koi8-r", 'B', "\xf0\xd2\xc9\xd7\xc5\xd4 ", "\u041f\u0440\u0438\u0432\u0435\u0442 "},
      {"Shift_JIS base64", "shift_jis", 'B', "\x93\xfa\x96\x7b\x93\xfa\x96\x7b", "\u65e5\u672c\u65e5\u672c"},
  };
  const std::string_view fold = "\r\n ";
  for (const auto& w : words) {
    const std::string word = encoded_word(w.charset, w.encoding, w.bytes);
    const std::string lead_word = "=?utf-8?Q?";
    // The bound at each place of a word: its "=?", its charset, the "?"
    // and the letter of its encoding, its text, its "?=", and the folding
    // white space after it.
    const size_t charset_end = 2 + w.charset.size();
    for (size_t offset : {size_t{0}, size_t{1}, size_t{2}, charset_end, charset_end + 1, charset_end + 2,
                          charset_end + 3, word.size() / 2 + 3, word.size() - 2, word.size() - 1, word.size(),
                          word.size() + 1, word.size() + fold.size() - 1}) {
      SCOPED_TRACE(std::string(w.name) + ", the bound " + std::to_string(offset) + " bytes into a word");
      // A leading word of `lead` letters puts the bound where it is wanted.
      const size_t before = 1 + lead_word.size() + 2 + fold.size();  // " =?utf-8?Q?…?=\r\n "
      const size_t step = word.size() + fold.size();
      const size_t lead = 100 + ((read - before - 100) % step + step - offset) % step;
      std::string value = " " + lead_word + std::string(lead, 'a') + "?=";
      std::string want = std::string(lead, 'a');
      while (value.size() < 2 * read) {
        value += std::string(fold) + word;
        if (value.size() <= read) want += w.text;
      }
      ASSERT_EQ((read - (before + lead)) % step, offset);
      const SubjectRoads got = read_subject_on_every_road(value, "us-ascii");
      EXPECT_EQ(got.listed, want);
      EXPECT_EQ(got.opened, want);
      EXPECT_EQ(got.replied, "Re: " + want);
    }
  }
  // Beside them, subjects the bound cuts as they stand, or does not reach.
  struct Plain {
    const char* name;
    std::string value;
    std::string charset;  // of the text part
    std::string want;
  };
  std::string e_acute;
  for (size_t k = 0; k < read / 2 + 100; ++k) e_acute += "\xc3\xa9";
  const Plain plains[] = {
      {"an ordinary encoded subject", " =?utf-8?Q?Caf=C3=A9_au_lait?= =?utf-8?B?w6l0w6k=?=", "utf-8",
       "Caf\u00e9 au lait\u00e9t\u00e9"},
      {"a long plain subject", " " + std::string(10000, 'x'), "us-ascii", std::string(read - 1, 'x')},
      {"a long UTF-8 subject, the bound inside a character, its text part Latin-1", " " + e_acute, "iso-8859-1",
       e_acute.substr(0, (read - 2) / 2 * 2)},
      {"the same, the bound after a character", "  " + e_acute, "iso-8859-1", e_acute.substr(0, (read - 2) / 2 * 2)},
  };
  for (const auto& p : plains) {
    SCOPED_TRACE(p.name);
    const SubjectRoads got = read_subject_on_every_road(p.value, p.charset);
    EXPECT_EQ(got.listed, p.want);
    EXPECT_EQ(got.opened, p.want);
    EXPECT_EQ(got.replied, "Re: " + p.want);
  }
}

// The To field as the reader reads it: each mailbox as "name <address>".
std::vector<std::string> read_to(const std::string& field) {
  auto parsed = parse_message("From: a@example.org\r\nTo: " + field + "\r\nSubject: s\r\n\r\nbody\r\n");
  std::vector<std::string> out;
  if (!parsed) return out;
  for (const auto& m : parsed->addresses("To"))
    out.push_back((m.name && !m.name->empty() ? *m.name : "(none)") + " <" + m.addr.value_or("") + ">");
  return out;
}

// The same field followed by enough addresses to put it over the bound
// that marks its encoded words; the reading of its own part, which must be
// the short field's.
std::vector<std::string> read_padded(const std::string& field) {
  std::string padded = field;
  size_t extra = 0;
  while (padded.size() <= kEncodedWordBytes + 64) padded += ",\r\n pad" + std::to_string(extra++) + "@example.org";
  auto read = read_to(padded);
  if (read.size() < extra) return read;
  read.resize(read.size() - extra);
  return read;
}

// A bound's mark never reaches a name or an address: a long field reads as
// its short twin, the mark's word wherever it stands.
TEST(HeaderBounds, LongAddressFieldsReadAsTheirShortTwins) {
  struct Case {
    const char* name;
    std::string field;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain names", "Ann <ann@example.org>, bob@example.org", {"Ann <ann@example.org>", "(none) <bob@example.org>"}},
      {"a name in an encoded word", "=?utf-8?Q?J=C3=B6rg?= <j@example.org>", {"J\u00f6rg <j@example.org>"}},
      {"a name that mentions an encoded word's start",
       "\"Why does =?UTF-8?Q? show\" <w@example.org>",
       {"Why does =?UTF-8?Q? show <w@example.org>"}},
      {"a charset with blanks in it",
       "\"Q=? and A ?Q? desk\" <qa@example.org>",
       {"Q=? and A ?Q? desk <qa@example.org>"}},
      {"a mark in the address", "Ann <=?a?Q?b@example.org>", {"Ann <=?a?Q?b@example.org>"}},
      {"a bare address with a mark", "=?a?b?c@example.org", {"(none) <=?a?b?c@example.org>"}},
      {"a long charset",
       "\"=?" + std::string(80, 'c') + "?q? x\" <l@example.org>",
       {"=?" + std::string(80, 'c') + "?q? x <l@example.org>"}},
      {"a word over two names",
       "\"a =?x?B?\" <a@example.org>, \"b ?=\" <b@example.org>",
       {"a =?x?B? <a@example.org>", "b ?= <b@example.org>"}},
      {"the sender's own X beside a mark",
       "\"=?a?X? and =?a?Q? \" <x@example.org>",
       {"=?a?X? and =?a?Q? <x@example.org>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_to(c.field), c.want);
    EXPECT_EQ(read_padded(c.field), c.want);
  }
}

// The same as a property: fields drawn from the pieces that make encoded
// words, names and addresses read the same with and without the padding.
TEST(HeaderBounds, PaddingOverTheBoundChangesNoReading) {
  const char* const name_pieces[] = {"=?", "?", "Q", "q", "B", "b", "X", " ", "utf-8", "a", "=C3=A9", "?=", "A\u00e9"};
  const char* const local_pieces[] = {"=?", "?", "Q", "b", "a", "?=", "x"};
  std::mt19937 random(94);
  const auto draw = [&](const auto& pieces, size_t most) {
    std::string out;
    const size_t n = 1 + random() % most;
    for (size_t k = 0; k < n; ++k) out += pieces[random() % std::size(pieces)];
    return out;
  };
  for (int round = 0; round < 1000; ++round) {
    std::string field;
    const size_t people = 1 + random() % 4;
    for (size_t k = 0; k < people; ++k) {
      if (k) field += ", ";
      const std::string address = draw(local_pieces, 6) + "@example.org";
      switch (random() % 3) {
        case 0:
          field += "\"" + draw(name_pieces, 10) + "\" <" + address + ">";
          break;
        case 1:
          field += draw(name_pieces, 10) + " <" + address + ">";
          break;
        default:
          field += address;
      }
    }
    EXPECT_EQ(read_padded(field), read_to(field)) << field;
  }
}

}  // namespace
}  // namespace qv::mime
