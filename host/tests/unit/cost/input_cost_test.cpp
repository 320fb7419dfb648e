// What a stranger's input costs: every transform that mail content, a
// server's answer or a logo record reaches runs, on input built to be
// expensive, in about the time it takes on ordinary input of the same size,
// and gives output a small multiple of its input.
//
// The times are compared as a ratio, each the fastest of a few runs, so a
// loaded machine slows both sides alike; a transform that rescans its input
// is hundreds of times slower at this size, not a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "base/json/json.hpp"
#include "base/util/base64.hpp"
#include "invite/invite.hpp"
#include "logos/bimi_record.hpp"
#include "logos/icon_links.hpp"
#include "mime/charset.hpp"
#include "mime/message.hpp"
#include "net/imap/parser.hpp"
#include "net/smtp/reply.hpp"
#include "preview/detail.hpp"
#include "preview/preview_text.hpp"
#include "providers/graph/records.hpp"
#include "recent/collection_json.hpp"
#include "support/mail_fixtures.hpp"

namespace qv {
namespace {

constexpr size_t kSize = size_t{1} << 20;

// `piece` repeated to about `size` bytes, between `head` and `tail`.
std::string run_of(std::string_view piece, std::string_view head = {}, std::string_view tail = {},
                   size_t size = kSize) {
  std::string s(head);
  s.reserve(size + tail.size() + piece.size());
  while (s.size() + piece.size() <= size) s += piece;
  s += tail;
  return s;
}

// One image of half the size, named `references` times.
std::string one_image_many_references(size_t references) {
  return test::related_message(run_of("<img src=\"cid:logo\">", "<p>", "</p>", references * 20),
                               {{"<logo>", std::string(kSize / 2, 'x')}});
}

// The same bytes in as many images, each named once.
std::string many_images_one_reference_each(size_t images) {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string html;
  for (size_t k = 0; k < images; ++k) {
    parts.emplace_back("<i" + std::to_string(k) + ">", std::string(kSize / 2 / images, 'x'));
    html += "<img src=\"cid:i" + std::to_string(k) + "\">";
  }
  return test::related_message(html, parts);
}

std::string tiny_parts_message(size_t count, bool referenced) {
  std::vector<std::pair<std::string, std::string>> parts;
  std::string html;
  for (size_t k = 0; k < count; ++k) {
    parts.emplace_back("<p" + std::to_string(k) + "@x>", "ab");
    if (referenced) html += "<img src=\"cid:p" + std::to_string(k) + "@x\">";
  }
  if (!referenced) html = run_of("<p>text</p>", {}, {}, html.size() + count * 20);
  return test::related_message(html, parts);
}

std::string nested_multipart(size_t depth) {
  std::string m = "From: s@example.org\r\nMIME-Version: 1.0\r\n";
  std::string tail;
  for (size_t k = 0; k < depth; ++k) {
    const std::string b = "b" + std::to_string(k);
    m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
    tail = "\r\n--" + b + "--\r\n" + tail;
  }
  return m + "Content-Type: text/plain\r\n\r\nhello" + tail;
}

std::string flat_multipart(size_t parts) {
  std::string m = "From: s@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (size_t k = 0; k < parts; ++k) m += "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
  return m + "--b--\r\n";
}

// An attached message of that many parts, whose multipart reuses the
// boundary of the message around it.
std::string attached_message_of_parts(size_t parts) {
  std::string m =
      "From: s@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (size_t k = 0; k < parts; ++k) m += "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n";
  return m + "--b--\r\n\r\n--b--\r\n";
}

std::string message_with_html(std::string_view html) {
  return "From: s@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
         std::string(html);
}

std::string message_with_header(std::string_view name, std::string_view value) {
  return "From: s@example.org\r\n" + std::string(name) + ": " + std::string(value) + "\r\n\r\nbody\r\n";
}

// A message with an attached message whose header block holds this field.
std::string attached_message_with_header(std::string_view name, std::string_view value) {
  return "From: s@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: a@example.org\r\n" +
         std::string(name) + ": " + std::string(value) + "\r\n\r\ninner\r\n--b--\r\n";
}

// A message with one attachment whose header block holds this field.
std::string attachment_with_header(std::string_view name, std::string_view value) {
  return "From: s@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--b\r\nContent-Type: application/octet-stream\r\n" +
         std::string(name) + ": " + std::string(value) + "\r\n\r\nbytes\r\n--b--\r\n";
}

// One field repeated, each this long, to about kSize in all.
std::string message_with_fields(std::string_view name, std::string_view piece, size_t each) {
  const std::string field = std::string(name) + ": " + run_of(piece, {}, {}, each) + "\r\n";
  return run_of(field, "From: s@example.org\r\n", "\r\nbody\r\n");
}

// The whole reading of a message as the reader opens it: parse, summary with
// preview, detail with bodies and inline images.
size_t open_message(std::string_view source) {
  auto d = mime::detail_from_source(source, "1", "INBOX", {});
  if (!d) return 0;
  return d->html.value_or("").size() + d->text.value_or("").size() + d->summary.preview.size() +
         d->summary.subject.size();
}

size_t html_to_text(std::string_view html) { return mime::html_to_text(html).size(); }

size_t list_preview(std::string_view html) {
  mail::PreviewPart part;
  part.is_html = true;
  part.charset = "utf-8";
  return preview::preview_text(html, part).size();
}

size_t detail_preview(std::string_view html) {
  return preview::mime_preview_from_bodies(std::nullopt, std::string(html)).size();
}

size_t japanese_text(std::string_view bytes) { return mime::decode_bytes(bytes, "iso-2022-jp").size(); }

size_t encoded_words(std::string_view text) { return mime::decode_encoded_words(text).size(); }

size_t imap_response(std::string_view text) {
  auto r = net::imap::parse_response(text);
  if (r) return text.size();
  auto s = net::imap::salvage_fetch(text);
  return 0;
}

// Where the response ends, asked again as its bytes arrive in 4 KiB pieces.
size_t imap_framing(std::string_view text) {
  net::imap::ResponseFramer framer;
  for (size_t have = 4096;; have += 4096) {
    auto n = framer.next(text.substr(0, std::min(have, text.size())));
    if (!n) return 0;
    if (*n || have >= text.size()) return *n;
  }
}

size_t smtp_reply(std::string_view text) {
  auto r = net::smtp::parse_reply(text);
  size_t n = 0;
  for (const auto& l : r.reply.lines) n += l.size();
  return n;
}

size_t invitation(std::string_view text) {
  auto i = invite::read_calendar_invite(text);
  return i ? i->title.value_or("").size() + i->location.value_or("").size() : 0;
}

size_t icon_links(std::string_view page) {
  size_t n = 0;
  for (const auto& l : logos::icon_links(page, "https://example.org/")) n += l.size();
  return n;
}

size_t bimi(std::string_view record) { return logos::bimi_logo_address(record).value_or("").size(); }

// The HTML of a Graph message, a line break, and the base64 of its inline
// image "logo".
size_t graph_inline_image(std::string_view input) {
  const size_t lf = input.find('\n');
  std::string out(input.substr(0, lf));
  providers::replace_cid(out, {{"logo", "image/png", std::string(input.substr(lf + 1))}});
  return out.size();
}

std::string graph_message(std::string_view html) {
  return std::string(html) + "\n" + base64_encode(std::string(kSize / 2, 'x'));
}

size_t json_text(std::string_view text) {
  auto v = json::parse(text);
  return v ? v->size() : 0;
}

// `n` members "k0": 0, "k1": 1, … as an object, and as an array of pairs.
std::string json_members(size_t n) {
  std::string s = "{";
  for (size_t k = 0; k < n; ++k) s += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":" + std::to_string(k);
  return s + "}";
}
std::string json_pairs(size_t n) {
  std::string s = "[";
  for (size_t k = 0; k < n; ++k) s += (k ? ",[\"k" : "[\"k") + std::to_string(k) + "\"," + std::to_string(k) + "]";
  return s + "]";
}

// A recent-addresses file read, one address added, and the file written
// again: what every recorded sender costs.
size_t recent_store(std::string_view file) {
  auto c = recent::parse_collection(file);
  if (!c) return 0;
  (*c)["new@example.org"] = recent::Entry{"New", "new@example.org", 1767225600};
  return recent::serialize_collection(*c).size();
}

// A file of `n` entries of about kSize / n bytes each (names fill them).
std::string recent_file(size_t n) {
  recent::Collection c;
  const std::string name(kSize / n > 60 ? kSize / n - 60 : 0, 'n');
  for (size_t k = 0; k < n; ++k) {
    const std::string email = "k" + std::to_string(k) + "@e.org";
    c[email] = recent::Entry{name, email, 1767225000};
  }
  return recent::serialize_collection(c);
}

using Transform = std::function<size_t(std::string_view)>;

struct Case {
  const char* name;
  Transform transform;
  std::string hostile;
  std::string benign;
  size_t output_factor = 2;  // the output may be this many times the input
  // How many times the ordinary input's time the hostile one may take. A
  // cost that grows with the square of the input is thousands of times
  // slower at this size; a per-byte path beside a bulk one is a constant.
  double time_factor = 10;
};

double fastest_seconds(const Transform& t, const std::string& input, size_t* output, int runs, double enough) {
  double best = 1e9;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    *output = t(input);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // A clear pass needs no more runs; a clear failure neither.
    if (best <= enough || best > enough * 5) break;
  }
  return best;
}

std::vector<Case> cases() {
  const std::string html_text = run_of("<p>Ordinary text, <b>some bold</b> and a caf&eacute;.</p>\n");
  const std::string ical_event =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20260101T100000Z\r\nSUMMARY:Meeting\r\n";
  std::vector<Case> c;
  // The host's HTML to text (the text body of an HTML-only message, what AI reads).
  c.push_back({"html_to_text, a run of & without ;", html_to_text, run_of("&"), html_text});
  c.push_back({"html_to_text, a run of &amp without ;", html_to_text, run_of("&amp"), html_text});
  c.push_back({"html_to_text, a run of <", html_to_text, run_of("<"), html_text});
  c.push_back({"html_to_text, a run of unclosed <style", html_to_text, run_of("<style>"), html_text});
  c.push_back({"html_to_text, a run of <!--", html_to_text, run_of("<!--"), html_text});
  c.push_back({"html_to_text, a run of unclosed quotes", html_to_text, run_of("<a title=\"x>"), html_text});
  c.push_back({"html_to_text, deep nesting", html_to_text, run_of("<div>"), html_text});
  // The list's preview of an HTML part, and the detail's.
  c.push_back({"list preview, a run of & without ;", list_preview, run_of("&"), html_text});
  c.push_back({"list preview, a run of unclosed <style", list_preview, run_of("<style>"), html_text});
  c.push_back({"list preview, a run of <!--", list_preview, run_of("<!--"), html_text});
  c.push_back({"detail preview, a run of entities", detail_preview, run_of("&amp;"), html_text});
  c.push_back({"detail preview, a run of unclosed <style", detail_preview, run_of("<style>"), html_text});
  c.push_back({"detail preview, a run of <", detail_preview, run_of("<"), html_text});
  // Headers and encoded words.
  c.push_back(
      {"encoded words, a run of unclosed words", encoded_words, run_of("=?a?B?x"), run_of("=?utf-8?B?Y2Fmw6k=?= ")});
  c.push_back({"encoded words, a run of =?", encoded_words, run_of("=?"), run_of("=?utf-8?B?Y2Fmw6k=?= ")});
  c.push_back({"a subject of unclosed base64 words", open_message,
               message_with_header("Subject", run_of("=?a?B?x =?a?B?x ")),
               message_with_header("Subject", run_of("=?utf-8?B?Y2Fmw6k=?= "))});
  c.push_back({"an address list of open quotes", open_message, message_with_header("Cc", run_of("\"a\\\" <")),
               message_with_header("Cc", run_of("A B <a@example.org>, "))});
  // Whether a word stands in an address is read from the atoms around it:
  // words joined without blanks share one reading.
  c.push_back({"an address list of words joined without blanks", open_message,
               message_with_header("Cc", run_of("=?u?q?x?=")),
               message_with_header("Cc", run_of("A B <a@example.org>, "))});
  // Every field the parser decodes, wherever it stands: an attached
  // message's, an attachment's, a field given many times.
  const std::string unclosed = run_of("=?a?B?x ");
  const std::string closed = run_of("=?utf-8?B?Y2Fmw6k=?= ");
  c.push_back({"an attached message's subject of unclosed words", open_message,
               attached_message_with_header("Subject", unclosed), attached_message_with_header("Subject", closed)});
  c.push_back({"a file name of unclosed words", open_message,
               attachment_with_header("Content-Disposition", "attachment; filename=\"" + run_of("=?a?B?x") + "\""),
               attachment_with_header("Content-Disposition", "attachment; filename=\"" + closed + "\"")});
  c.push_back({"a part's name of unclosed words", open_message,
               attachment_with_header("Content-Type", "application/x; name=" + run_of("=?a?B?x")),
               attachment_with_header("Content-Type", "application/x; name=\"" + closed + "\"")});
  c.push_back({"a part's description of unclosed words", open_message,
               attachment_with_header("Content-Description", unclosed),
               attachment_with_header("Content-Description", closed)});
  c.push_back({"a display name of unclosed words", open_message,
               message_with_header("Reply-To", unclosed + "<a@example.org>"),
               message_with_header("Reply-To", closed + "<a@example.org>")});
  c.push_back({"many subjects of unclosed words", open_message, message_with_fields("Subject", "=?a?B?x ", 8192),
               message_with_fields("Subject", "=?utf-8?B?Y2Fmw6k=?= ", 8192)});
  // Objects and stores with many members: each looked up once, not
  // against every member before it.
  c.push_back({"JSON, an object of many members", json_text, json_members(60000), json_pairs(60000)});
  // Every entry is an object of its own, against a few long ones: linear,
  // at about fifteen times the cost.
  c.push_back({"recent addresses, a file of many entries", recent_store, recent_file(18000), recent_file(16), 2, 40});
  // Charset conversion: every byte a sequence the decoder refuses.
  // Every refused byte is one call of the converter, against one call for
  // the whole of an ordinary text: linear, at about twelve times the cost.
  c.push_back({"charset, a run of bytes that are no text", japanese_text, run_of("\xff"), run_of("Ordinary "), 4, 40});
  // MIME structure and inline images.
  // A part named again and again is put in again only up to a limit.
  c.push_back({"one image referenced many times", open_message, one_image_many_references(300),
               many_images_one_reference_each(4), 4});
  c.push_back(
      {"many tiny referenced parts", open_message, tiny_parts_message(8000, true), tiny_parts_message(8000, false)});
  c.push_back({"deeply nested multiparts", open_message, nested_multipart(8000), flat_multipart(16000)});
  c.push_back({"an attached message of many parts reusing the outer boundary", open_message,
               attached_message_of_parts(14000), flat_multipart(14000)});
  // The text body of an HTML-only message stands beside its HTML.
  c.push_back(
      {"an HTML-only message of &", open_message, message_with_html(run_of("&")), message_with_html(html_text), 3});
  c.push_back({"Graph: one image referenced many times", graph_inline_image,
               graph_message(run_of("<img src=\"cid:logo\">", {}, {}, 300 * 20)),
               graph_message(run_of("<img src=\"cid:other\">", "<img src=\"cid:logo\">", {}, 300 * 20)), 4});
  // Servers' answers.
  c.push_back({"IMAP, deep nesting", imap_response, run_of("(", "* 1 FETCH (BODYSTRUCTURE ", "\r\n"),
               run_of("(\"a\" \"b\") ", "* 1 FETCH (BODYSTRUCTURE (", ")\r\n")});
  c.push_back({"IMAP, an unclosed quoted string", imap_response, run_of("\\\"", "* OK \"", "\r\n"),
               run_of("word ", "* OK ", "\r\n")});
  c.push_back({"IMAP, a run of literal markers", imap_response, run_of("{", "* 1 FETCH (FLAGS (", "\r\n"),
               run_of("\\Seen ", "* 1 FETCH (FLAGS (", "))\r\n")});
  c.push_back({"IMAP framing, a run of literal markers", imap_framing, run_of("{", "* 1 FETCH (", "\r\n"),
               run_of("word ", "* 1 FETCH (", "\r\n")});
  c.push_back({"IMAP framing, a run of literal ends", imap_framing, run_of("{1}", "* 1 FETCH (", "\r\n"),
               run_of("word ", "* 1 FETCH (", "\r\n")});
  c.push_back({"SMTP, a run of continuation lines", smtp_reply, run_of("250-x\r\n", {}, "250 x\r\n"),
               run_of("250-hello there\r\n", {}, "250 x\r\n")});
  // Calendar data, logo records, icon links.
  c.push_back({"calendar, a run of folded lines", invitation, run_of("\r\n x", ical_event + "DESCRIPTION:"),
               run_of("DESCRIPTION:Some words\r\n", ical_event)});
  c.push_back({"calendar, a run of quotes", invitation, run_of("\"", ical_event + "ATTENDEE;CN="),
               run_of("X-A;A=B:c\r\n", ical_event)});
  c.push_back({"calendar, deep nesting", invitation, run_of("BEGIN:VEVENT\r\n"), run_of("X-A:c\r\n", ical_event)});
  c.push_back({"BIMI record, a run of ;", bimi, run_of(";", "v=BIMI1;"), run_of("a=b;", "v=BIMI1;")});
  c.push_back({"BIMI record, a run of =", bimi, run_of("=", "v=BIMI1;"), run_of("a=b;", "v=BIMI1;")});
  c.push_back({"icon links, a run of <link", icon_links, run_of("<link"), run_of("<p>text</p>")});
  c.push_back({"icon links, a path of dot segments", icon_links, run_of("/..", "<link rel=icon href=\"", "\">"),
               run_of("/ab", "<link rel=icon href=\"", "\">")});
  c.push_back({"icon links, a run of attribute names", icon_links, run_of("rel ", "<link ", ">"),
               run_of("<link rel=stylesheet href=a.css>")});
  return c;
}

TEST(InputCost, HostileInputCostsAboutWhatOrdinaryInputDoes) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's interceptors cost per call, not per byte, so they move
  // these ratios by more than the bounds allow.
  GTEST_SKIP() << "costs are compared in an uninstrumented build";
#endif
  for (const auto& c : cases()) {
    size_t benign_out = 0, hostile_out = 0;
    const double benign = fastest_seconds(c.transform, c.benign, &benign_out, 3, 0);
    // Small times are noise: what counts is a cost that grows with the input.
    const double allowed = std::max(benign * c.time_factor, 0.02);
    const double hostile = fastest_seconds(c.transform, c.hostile, &hostile_out, 3, allowed);
    EXPECT_LE(hostile, allowed) << c.name << ": " << hostile << " s against " << benign << " s";
    EXPECT_LE(hostile_out, c.hostile.size() * c.output_factor) << c.name;
    EXPECT_GE(c.hostile.size(), kSize / 2) << c.name;
    EXPECT_GE(c.benign.size(), kSize / 2) << c.name;
  }
}

}  // namespace
}  // namespace qv
