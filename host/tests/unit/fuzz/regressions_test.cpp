// Every input kept in host/fuzz/regressions/<target>/ is replayed here through
// the code its fuzz target drives, with the ordinary build, and must end in the
// outcome its row names. A kept file without a row fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ai/reply_text.hpp"
#include "app/bridge_message.hpp"
#include "base/json/json.hpp"
#include "base/util/text.hpp"
#include "contacts/address_book.hpp"
#include "invite/content_line.hpp"
#include "invite/invite.hpp"
#include "invite/zoneinfo.hpp"
#include "logos/bimi_record.hpp"
#include "logos/icon_links.hpp"
#include "logos/image_data.hpp"
#include "logos/logo_image.hpp"
#include "message/mime_encoding.hpp"
#include "mime/message.hpp"
#include "net/imap/mailbox_name.hpp"
#include "net/imap/parser.hpp"
#include "net/smtp/reply.hpp"
#include "oauth/redirect.hpp"
#include "providers/graph/content_bytes.hpp"
#include "providers/graph/page.hpp"
#include "recent/collection_json.hpp"
#include "recent/message_time.hpp"
#include "updater/minisign.hpp"
#include "windows/windows_url.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR, LF and NUL bytes reach the target exactly as kept. A
// stream that fails to open gives an empty string, which is why the test checks that the file
// exists first.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string imap_kind(qv::net::imap::ParseError::Kind k) {
  using K = qv::net::imap::ParseError::Kind;
  switch (k) {
    case K::Syntax:
      return "syntax";
    case K::NumberOverflow:
      return "number overflow";
    case K::TooDeep:
      return "too deep";
    case K::LiteralTooLarge:
      return "literal too large";
    case K::ResponseTooLarge:
      return "response too large";
  }
  return "?";
}

// A refused response's outcome: its kind, and what the reading in part got.
std::string imap_outcome(const qv::net::imap::ParseError& e, std::string_view frame,
                         qv::net::imap::ExternalLiteral* external) {
  // The outcome always begins with the error kind. What salvage finds is appended after it, so a
  // row such as "number overflow" means salvage found nothing.
  std::string out = imap_kind(e.kind);
  // Salvage reads the same frame a second time, looking for a FETCH it can take in part. It uses
  // the held-apart literal when one is given. Without a result, the outcome is the kind alone.
  auto f = qv::net::imap::salvage_fetch(frame, external);
  if (!f) return out;
  // For example, deep_nesting gives "too deep, read in part: UID none, unreadable BODYSTRUCTURE":
  // no UID was read and one item could not be read.
  out += ", read in part: UID " + (f->uid ? std::to_string(*f->uid) : std::string("none")) + ", unreadable";
  for (const auto& item : f->unreadable_items) out += " " + item;
  if (f->rest_unreadable) out += " and the rest";
  return out;
}

// The same with the frame's first literal held apart, as the session holds
// a message's; none when the frame has no literal or reads whole so.
std::optional<std::string> imap_outcome_apart(std::string_view frame) {
  // These are the same limits the imap_response replay frames with, so both readings of a frame
  // agree on where it ends.
  qv::net::imap::ResponseFramer framer(qv::net::imap::FramerLimits{1 << 20, 1 << 21});
  // The frame is fed one byte longer each time, so the framer names the literal it awaits as soon
  // as its length is read, before any of the literal's bytes arrive.
  for (size_t end = 1; end <= frame.size(); ++end) {
    auto len = framer.next(frame.substr(0, end));
    // An error, or a frame that completes before any literal was awaited, means there is nothing
    // to hold apart.
    if (!len || *len != 0) return std::nullopt;
    auto span = framer.awaited_literal();
    // No literal has been announced yet, so the loop tries one more byte.
    if (!span) continue;
    // The literal's bytes go into the external literal at the offset where they stood. The text
    // handed to the parser is the frame with those bytes cut out. Only this first literal is
    // treated this way, because the loop returns right after it.
    qv::net::imap::ExternalLiteral ext{span->start, std::string(frame.substr(span->start, span->size))};
    std::string text = std::string(frame.substr(0, span->start)) + std::string(frame.substr(span->start + span->size));
    auto r = qv::net::imap::parse_response(text, &ext);
    // A frame that fails whole but parses with its literal apart gives "parsed" here. The caller
    // then reports the mismatch as " / taken apart: parsed".
    if (r) return std::string("parsed");
    return imap_outcome(r.error(), text, &ext);
  }
  // The whole frame was fed and no literal was ever awaited.
  return std::nullopt;
}

// What each target's code makes of one input.
using Outcome = std::function<std::string(std::string_view)>;

// The table is built once, on first use, and both tests share it. Its keys must equal the stems of
// the fuzz target files, which the second test checks.
const std::map<std::string, Outcome>& outcomes() {
  static const std::map<std::string, Outcome> table = {
      {"imap_response",
       [](std::string_view in) -> std::string {
         // Input may hold several responses. Each is framed and then parsed in turn, and the first
         // failure decides the outcome.
         qv::net::imap::ResponseFramer framer(qv::net::imap::FramerLimits{1 << 20, 1 << 21});
         while (!in.empty()) {
           auto len = framer.next(in);
           // The framer refused the bytes before any parsing, for example "framing literal too
           // large".
           if (!len) return "framing " + imap_kind(len.error().kind);
           // A length of zero means the input ends partway through a response.
           if (*len == 0) return "incomplete";
           const std::string_view frame = in.substr(0, *len);
           auto r = qv::net::imap::parse_response(frame);
           if (!r) {
             // This is the outcome of the frame read whole, as the parser is given it.
             std::string out = imap_outcome(r.error(), frame, nullptr);
             // Read as the session reads a message: its first literal held
             // apart. What is read of it must not depend on that.
             if (auto apart = imap_outcome_apart(frame); apart && *apart != out) out += " / taken apart: " + *apart;
             return out;
           }
           // The framer is reset before the remaining bytes are framed as a new response.
           framer.reset();
           in.remove_prefix(*len);
         }
         return "parsed";
       }},
      {"mailbox_name",
       [](std::string_view in) -> std::string {
         // The decoded name is shown in brackets as it comes out. For example, an unclosed run
         // gives "shown as [AT&T-]".
         std::string out = "shown as [" + qv::net::imap::decode_mailbox_name(in) + "]";
         // The round trip is tried only on valid UTF-8, so an input that is not UTF-8 has no
         // round-trip part in its outcome.
         if (qv::text::valid_utf8(in))
           out += qv::net::imap::decode_mailbox_name(qv::net::imap::encode_mailbox_name(in)) == in
                      ? ", round trip kept"
                      : ", round trip lost";
         return out;
       }},
      {"smtp_reply",
       [](std::string_view in) -> std::string {
         // These small line limits are what the kept SMTP replies are parsed under here. The
         // outcome depends on them as much as on the input.
         qv::net::smtp::ReplyLimits limits;
         limits.max_line = 512;
         limits.max_lines = 64;
         // Only the parse status is compared. The lines read are not part of the outcome.
         switch (qv::net::smtp::parse_reply(in, limits).status) {
           case qv::net::smtp::ParseStatus::Complete:
             return "complete";
           case qv::net::smtp::ParseStatus::Incomplete:
             return "incomplete";
           case qv::net::smtp::ParseStatus::Malformed:
             return "malformed";
         }
         return "?";
       }},
      {"oauth_redirect",
       [](std::string_view in) -> std::string {
         // An input the redirect reader cannot take apart never reaches the decision.
         auto params = qv::oauth::redirect_parameters(in);
         if (!params) return "unreadable";
         // The decision is made against a fixed expected state. Only a success page counts as
         // "code", and every other decision is "refused".
         return qv::oauth::decide_redirect(*params, "expected-state").success_page() ? "code" : "refused";
       }},
      {"windows_url_fuzz",
       [](std::string_view in) -> std::string {
         // Only the allow flag is compared, so the reason for a refusal is not part of the row.
         return qv::windows::decide_navigation(in).allow ? "followed" : "not followed";
       }},
      {"mime_detail",
       [](std::string_view in) -> std::string { return qv::mime::parse_message(in) ? "parsed" : "unparsed"; }},
      {"mime_header_fields",
       [](std::string_view in) -> std::string {
         // A message GMime cannot parse gives "unparsed" before any header is looked at.
         auto m = qv::mime::parse_message(in);
         if (!m) return "unparsed";
         auto subjects = m->headers("Subject");
         std::string out = std::to_string(subjects.size()) + " subjects";
         // The value is shown raw after the colon, including its leading blank and any folding.
         // For example, "2 subjects, last [ two\r\n ]" shows the last of two fields.
         if (!subjects.empty()) out += ", last [" + *m->header("Subject") + "]";
         // This notes only a Content-Type of the message itself. The row
         // content_fields_belong_to_the_part expects that text to be absent.
         if (m->header("Content-Type")) out += ", message Content-Type";
         return out;
       }},
      {"graph_records",
       [](std::string_view in) -> std::string {
         // The duplicate_keys row shows that json::parse refuses an object with a repeated key, so
         // such input never reaches the page reader.
         auto v = qv::json::parse(in);
         if (!v) return "not json";
         return qv::providers::read_message_page(*v) ? "page" : "not a page";
       }},
      {"smtp_header_encoding",
       [](std::string_view in) -> std::string {
         // Outside text never starts a header line of its own: every line
         // break in an encoded value is folding (CRLF then a blank).
         std::string v = qv::message::unstructured_value(in, 9);
         // Every LF must follow a CR, and every CR must be followed by LF and then a blank or a
         // tab. For example, "a\r\nb" fails at the CR because 'b' follows the CRLF.
         for (size_t i = 0; i < v.size(); ++i) {
           if (v[i] == '\n' && (i == 0 || v[i - 1] != '\r')) return "bare line feed";
           // When fewer than two bytes follow a CR, the check counts it as injected. So a value
           // ending in CRLF fails the same way a missing blank does.
           if (v[i] == '\r' && (i + 2 >= v.size() || v[i + 1] != '\n' || (v[i + 2] != ' ' && v[i + 2] != '\t')))
             return "header line injected";
         }
         return "folded";
       }},
      {"graph_content_bytes",
       [](std::string_view in) -> std::string {
         // The decoder's own error text is the outcome, so rows hold its exact words, such as
         // "Invalid padding".
         auto bytes = qv::providers::decode_base64_described(in);
         return bytes ? "decoded" : bytes.error();
       }},
      {"ical_content_line",
       [](std::string_view in) -> std::string {
         // Floating times an hour behind UTC, so the last second of 9999 leaves the range.
         auto behind = [](const qv::invite::LocalDateTime&) -> std::optional<qv::invite::UtcOffset> { return -3600; };
         // The invite is read with the one-hour-behind resolver for floating times.
         auto invite = qv::invite::read_calendar_invite(in, behind);
         // Properties are counted by a separate read, so an input with no event still reports how
         // many content lines were read.
         std::string out = std::to_string(qv::invite::read_ical_properties(in).size()) + " properties, ";
         if (!invite) return out + "no event";
         // An event without a start reads as "never", as the date_range_edges row expects.
         return out + "event starting " + (invite->start ? *invite->start : "never");
       }},
      {"tzif_zone",
       [](std::string_view in) -> std::string {
         // Two local noons are used, 43200 seconds after midnight on 1 July and on 15 January
         // 2026. Their offsets are listed in that order, so "offsets -14400 -18000" is the July
         // offset followed by the January one.
         std::string out = "offsets";
         for (const qv::invite::LocalDateTime& t :
              {qv::invite::LocalDateTime{{2026, 7, 1}, 43200}, qv::invite::LocalDateTime{{2026, 1, 15}, 43200}}) {
           auto offset = qv::invite::tzif_offset(in, t);
           // If either date has no offset, the outcome is "no offset" as a whole, even if the
           // other date had one.
           if (!offset) return "no offset";
           out += " " + std::to_string(*offset);
         }
         return out;
       }},
      {"icon_links",
       [](std::string_view in) -> std::string {
         auto links = qv::logos::icon_links(in, "https://example.test/dir/page.html");
         return links.empty() ? "no links" : links.front();
       }},
      {"logo_raster_size",
       [](std::string_view in) -> std::string {
         // Only a sniffed type is measured, and that type prefixes every outcome after this point.
         auto type = qv::logos::sniff_image_type(in);
         if (!type) return "not a picture";
         auto size = qv::logos::raster_size(*type, in);
         if (!size) return *type + ": no size";
         return *type + ": " + std::to_string(size->width) + "x" + std::to_string(size->height);
       }},
      {"bimi_record",
       [](std::string_view in) -> std::string {
         // The input is taken as a single TXT string. Only text that passes the BIMI check is
         // searched for a location.
         std::string text = qv::logos::txt_record_text({std::string(in)});
         if (!qv::logos::is_bimi_record(text)) return "not bimi";
         return qv::logos::bimi_logo_address(text).value_or("no location");
       }},
      {"ai_reply",
       [](std::string_view in) -> std::string {
         auto v = qv::json::parse(in);
         if (!v) return "not json";
         // Only the text extraction is compared. Any JSON that parses but yields no text is
         // "refused".
         auto r = qv::ai::openai_reply_text(*v);
         return r ? "text: " + *r : "refused";
       }},
      {"minisign_signature",
       [](std::string_view in) -> std::string {
         using K = qv::updater::MinisignError::Kind;
         auto sig = qv::updater::parse_signature(in);
         // A prehashed signature is shown as "ED" and any other as "Ed", followed by the trusted
         // comment read from the file.
         if (sig) return std::string(sig->prehashed ? "ED" : "Ed") + " signature, trusted: " + sig->trusted_comment;
         switch (sig.error().kind) {
           case K::Encoding:
             return "not base64";
           case K::Structure:
             return "malformed";
           case K::Algorithm:
             return "unknown algorithm";
           // Error kinds other than the three listed all read as "refused".
           default:
             return "refused";
         }
       }},
      {"address_book",
       [](std::string_view in) -> std::string {
         auto v = qv::json::parse(in);
         if (!v) return "not json";
         std::vector<qv::contacts::Contact> all;
         bool link = false, token = false;
         // One JSON document is read under both Graph keys and both People keys, so a single input
         // may add addresses from all four.
         for (auto key : {"emailAddresses", "scoredEmailAddresses"}) {
           auto page = qv::contacts::read_graph_page(*v, key);
           all.insert(all.end(), page.contacts.begin(), page.contacts.end());
           link = link || page.next_link.has_value();
         }
         for (auto key : {"connections", "otherContacts"}) {
           auto page = qv::contacts::read_people_page(*v, key);
           all.insert(all.end(), page.contacts.begin(), page.contacts.end());
           token = token || page.next_token.has_value();
         }
         // Cleaning runs before the count. The dotted_capital_i row shows that two spellings of
         // the same address count once.
         qv::contacts::clean_contacts(all);
         return std::to_string(all.size()) + " addresses" + (link ? ", next link" : "") + (token ? ", page token" : "");
       }},
      {"bridge_message",
       [](std::string_view in) -> std::string {
         // One parts collector serves every line, so the parts of a message can be split across
         // lines and even interleaved with other messages.
         qv::BridgeParts parts;
         std::string out;
         while (true) {
           // Each line of the input is one part. Their outcomes are joined with ", " in input
           // order.
           const size_t end = in.find('\n');
           auto whole = parts.add(std::string(in.substr(0, end)));
           std::string one;
           if (!whole)
             one = "refused";
           else if (!*whole)
             one = "part";
           else if (auto call = qv::read_bridge_message(**whole, "token"))
             one = "call " + call->cmd;
           else if (call.error().rfind("the host bridge could not read the message", 0) == 0)
             one = "unreadable";
           else if (call.error() == qv::kBridgeForeignText)
             one = "foreign";
           else
             one = "invalid";
           out += (out.empty() ? "" : ", ") + one;
           // The last line, with no LF after it, ends the loop. An input ending in LF therefore
           // adds one empty part.
           if (end == std::string_view::npos) break;
           in.remove_prefix(end + 1);
         }
         return out;
       }},
      {"recent_store",
       [](std::string_view in) -> std::string {
         // Input that reads as a timestamp is reported as a time. Only input that does not is
         // tried as a collection.
         if (qv::recent::rfc3339_unix_seconds(in)) return "a time";
         return qv::recent::parse_collection(in) ? "a collection" : "neither";
       }},
  };
  return table;
}

// One row of the table: the fuzz target, which is both the key in outcomes() and the folder name;
// the kept file's name; and the exact outcome string expected.
struct Case {
  const char* target;
  const char* file;
  const char* outcome;
};

// Every file under regressions/ needs exactly one row here. The second test fails on any file left
// without one.
const Case kCases[] = {
    // The depth guard holds; the response is then read in part.
    {"imap_response", "deep_nesting", "too deep, read in part: UID none, unreadable BODYSTRUCTURE"},
    {"imap_response", "literal_length_overflow", "framing literal too large"},
    {"imap_response", "sequence_number_overflow", "number overflow"},
    {"imap_response", "unterminated_quoted", "syntax"},
    {"imap_response", "partial_origin", "parsed"},
    // One message's structure nested past the limit costs that item only.
    {"imap_response", "structure_too_deep_then_header", "too deep, read in part: UID 7, unreadable BODYSTRUCTURE"},
    // A message's body held apart and read, then an item that is not: the
    // reading in part still has the body.
    {"imap_response", "body_then_unreadable_item", "syntax, read in part: UID 7, unreadable INTERNALDATE"},
    // A run that does not decode is shown as it stands, closed with "-".
    {"mailbox_name", "unclosed_run_of_plain_letters", "shown as [AT&T-], round trip kept"},
    {"mailbox_name", "lone_high_surrogate", "shown as [&2D0-], round trip kept"},
    {"mailbox_name", "bad_base64_in_run", "shown as [&AB!-x], round trip kept"},
    {"mailbox_name", "leftover_bits_not_zero", "shown as [&AP-], round trip kept"},
    {"mailbox_name", "escaped_ampersand_before_run", "shown as [Ordner &\xC3\xBC], round trip kept"},
    {"smtp_reply", "code_out_of_range", "malformed"},
    {"smtp_reply", "continuation_code_changes", "malformed"},
    {"smtp_reply", "bare_lf_lines", "complete"},
    {"smtp_reply", "line_without_end", "malformed"},
    {"oauth_redirect", "error_with_foreign_state", "refused"},
    {"oauth_redirect", "percent_at_end", "code"},
    {"oauth_redirect", "no_request_line", "unreadable"},
    {"windows_url_fuzz", "javascript_url", "not followed"},
    {"windows_url_fuzz", "userinfo_host_trick", "not followed"},
    {"windows_url_fuzz", "percent_encoded_host", "not followed"},
    {"mime_detail", "boundary_never_closed", "parsed"},
    {"mime_detail", "comment_ends_in_backslash", "parsed"},
    {"mime_detail", "encoded_word_bad_charset", "parsed"},
    // 50,000 nested groups in From: the address parser recurses per group.
    {"mime_detail", "nested_groups_in_from", "parsed"},
    // Bytes that the parser refuses as they stand open as a body.
    {"mime_detail", "lone_mbox_separator", "parsed"},
    {"mime_detail", "mbox_separator_then_folded_line", "parsed"},
    // Content-* fields are the MIME part's, not the message's.
    {"mime_header_fields", "content_fields_belong_to_the_part", "1 subjects, last [ kept]"},
    // Shapes GMime reads itself: a CR inside a value, space before the colon.
    {"mime_header_fields", "bare_cr_in_value", "1 subjects, last [ a\rb]"},
    {"mime_header_fields", "comment_ends_in_backslash", "0 subjects"},
    {"mime_header_fields", "space_before_colon", "1 subjects, last [ spaced]"},
    {"mime_header_fields", "repeated_name_folded_blank", "2 subjects, last [ two\r\n ]"},
    // A field GMime is handed bounded reads as sent, also where GMime gives
    // the first field after an mbox separator the separator's offset.
    {"mime_header_fields", "mbox_separator_then_bounded_subject", "1 subjects, last [ =?a?B?x]"},
    {"graph_records", "next_link_elsewhere", "page"},
    {"graph_records", "value_not_a_list", "not a page"},
    {"graph_records", "duplicate_keys", "not json"},
    {"smtp_header_encoding", "crlf_in_text", "folded"},
    {"smtp_header_encoding", "long_unbroken_word", "folded"},
    {"graph_content_bytes", "missing_padding", "Invalid padding"},
    {"graph_content_bytes", "trailing_bits", "Invalid last symbol 82, offset 1."},
    {"graph_content_bytes", "padding_in_the_middle", "Invalid symbol 61, offset 2."},
    {"ical_content_line", "quoted_colon_in_parameter", "1 properties, no event"},
    {"ical_content_line", "unclosed_quote", "0 properties, no event"},
    {"ical_content_line", "cr_only_line_ends", "1 properties, no event"},
    {"ical_content_line", "byday_ordinal_overflow", "11 properties, event starting 2026-07-01T10:00:00Z"},
    {"ical_content_line", "date_range_edges", "4 properties, event starting never"},
    {"tzif_zone", "truncated_header", "no offset"},
    {"tzif_zone", "counts_past_the_file", "no offset"},
    {"tzif_zone", "footer_rules_only", "offsets -14400 -18000"},
    {"tzif_zone", "footer_unreadable", "offsets -18000 -18000"},
    {"tzif_zone", "footer_offset_past_a_day", "offsets 36000 39600"},
    {"icon_links", "unclosed_quote", "no links"},
    {"logo_raster_size", "icon_count_past_end", "image/x-icon: no size"},
    {"logo_raster_size", "icon_offset_past_end", "image/x-icon: no size"},
    {"logo_raster_size", "jpeg_segment_past_end", "image/jpeg: no size"},
    {"logo_raster_size", "gif_blocks_never_end", "image/gif: 1x1"},
    {"icon_links", "tag_never_closed", "https://example.test/a.png"},
    {"bimi_record", "bad_utf8_then_capitals", "HTTPS://b.test/l.svg"},
    {"bimi_record", "plain_http_location", "no location"},
    {"ai_reply", "duplicate_content_key", "not json"},
    // A lone surrogate escape reads as U+FFFD, as a browser reads it.
    {"ai_reply", "lone_surrogate", "text: \xEF\xBF\xBD"},
    {"recent_store", "leap_second_at_the_end", "neither"},
    {"minisign_signature", "unknown_algorithm", "unknown algorithm"},
    {"minisign_signature", "short_signature_line", "malformed"},
    {"minisign_signature", "no_trusted_comment", "malformed"},
    {"minisign_signature", "crlf_line_ends", "ED signature, trusted: timestamp:1 file:pkg"},
    {"minisign_signature", "base64_wrapped", "ED signature, trusted: timestamp:1 file:pkg"},
    {"address_book", "next_link_elsewhere", "1 addresses, next link"},
    {"address_book", "page_token_needs_escaping", "1 addresses, page token"},
    {"address_book", "names_not_a_list", "1 addresses"},
    {"address_book", "duplicate_keys", "not json"},
    // "\u0130" lower-cases fully to "i" and a combining dot: the same address twice.
    {"address_book", "dotted_capital_i", "1 addresses"},
    {"recent_store", "impossible_date_and_offset", "neither"},
    {"bridge_message", "deep_nesting_across_parts", "part, unreadable"},
    {"bridge_message", "part_id_too_long", "refused"},
    {"bridge_message", "part_without_id", "refused, refused"},
    {"bridge_message", "lone_surrogate_escape", "call x"},
    {"bridge_message", "call_name_not_text", "invalid"},
    {"bridge_message", "interleaved_parts", "part, call b, call a"},
    {"bridge_message", "not_utf8_text", "unreadable"},
    {"bridge_message", "foreign_token_in_parts", "part, foreign"},
};

// QV_FUZZ_DIR comes from the build. The fuzz target sources lie directly in it, and each target's
// kept inputs lie under regressions/<target>/.
const fs::path kDir = fs::path(QV_FUZZ_DIR) / "regressions";

TEST(FuzzRegressions, EveryKeptInputEndsAsItsRowSays) {
  for (const auto& c : kCases) {
    // Each failure is labelled with the target and file of the row that failed.
    SCOPED_TRACE(std::string(c.target) + "/" + c.file);
    auto it = outcomes().find(c.target);
    ASSERT_NE(it, outcomes().end());
    fs::path p = kDir / c.target / c.file;
    ASSERT_TRUE(fs::exists(p));
    // The comparison is exact string equality with the row's outcome.
    EXPECT_EQ(it->second(read_bytes(p)), c.outcome);
  }
}

// Checks run in both directions: every fuzz target must have a replay and a folder, and every kept
// file must have a row.
TEST(FuzzRegressions, EveryTargetAndEveryKeptFileHasARow) {
  std::set<std::string> rows;
  for (const auto& c : kCases) rows.insert(std::string(c.target) + "/" + c.file);
  for (const auto& target : fs::directory_iterator(fs::path(QV_FUZZ_DIR))) {
    // Only .cpp files in the fuzz folder count as targets. Any other entry there is ignored.
    if (target.path().extension() != ".cpp") continue;
    std::string name = target.path().stem().string();
    EXPECT_TRUE(outcomes().count(name)) << "no replay for fuzz target " << name;
    EXPECT_TRUE(fs::is_directory(kDir / name)) << "no regressions folder for " << name;
  }
  for (const auto& dir : fs::directory_iterator(kDir)) {
    // Loose files directly under regressions/ are skipped. Only files inside a target's folder
    // need rows.
    if (!dir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(rows.count(dir.path().filename().string() + "/" + f.path().filename().string()))
          << f.path() << " has no row";
  }
}

}  // namespace
