// Summary and detail building speed.
//   1. List summaries built per second from recorded FETCH data: the
//      fixture messages' header sections, the BODYSTRUCTURE Dovecot reported
//      for them and the first bytes of their preview parts.
//   2. Detail building (parse, summary, detail, JSON) of a 5 MB message
//      with 20 attachments.
//   3. The reader's detail of a 1 MB message parsed in place, as the IMAP
//      backend builds it after the fetch (one call, the HTML body handed
//      over) and the long way (summary and detail each from the parsed
//      message), beside a floor of the parse alone.
// Run: build/host/bench/bench_mail_summary [tests/data/mail folder]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "preview/bodystructure.hpp"
#include "preview/detail.hpp"
#include "preview/summary.hpp"
#include "support/bodystructure_text.hpp"

#ifndef QV_BENCH_DATA_DIR
#define QV_BENCH_DATA_DIR "host/tests/data/mail"
#endif

using Clock = std::chrono::steady_clock;

namespace {

// Cuts after the first bare-LF blank line and keeps both newlines. Text without one comes back
// whole.
std::string header_section(const std::string& m) {
  size_t end = m.find("\n\n");
  return end == std::string::npos ? m : m.substr(0, end + 2);
}

// A multipart/mixed message: an alternative of 200 plain lines and 200 HTML paragraphs, then 20
// base64 attachments.
std::string big_message() {
  std::string m =
      "From: Sender <sender@example.org>\r\nTo: Bob <bob@example.net>, Carol <carol@example.net>\r\n"
      "Subject: =?UTF-8?Q?Quarterly_r=C3=A9sults?=\r\nDate: Mon, 1 Jul 2024 12:00:00 +0200\r\n"
      "Message-ID: <big@example.org>\r\nReferences: <a@x> <b@x>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
      "--outer\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
      "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  for (int i = 0; i < 200; ++i) m += "The figures for this quarter are attached, see the summary below.\r\n";
  m += "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
  for (int i = 0; i < 200; ++i) m += "<p>The figures for this quarter are <b>attached</b>.</p>\r\n";
  m += "</body></html>\r\n--alt--\r\n";
  // 20 attachments of 180,000 bytes each (5 MB with the transfer encoding), base64 in 76-character lines.
  std::string blob(180000, '\0');
  // Fills the blob from its index alone, so every run encodes the same varied bytes.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
  // g_base64_encode returns a GLib allocation, so it is copied into a std::string and freed at
  // once.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(blob.data()), blob.size());
  std::string enc(b64);
  g_free(b64);
  std::string wrapped;
  // 180,000 bytes encode to 240,000 characters. At 76 a line that gives 3,158 lines of CRLF-ended
  // text, about 246 KB per attachment.
  for (size_t i = 0; i < enc.size(); i += 76) wrapped += enc.substr(i, 76) + "\r\n";
  for (int a = 0; a < 20; ++a) {
    m += "--outer\r\nContent-Type: application/octet-stream; name=\"part" + std::to_string(a) +
         ".bin\"\r\nContent-Disposition: attachment; filename=\"part" + std::to_string(a) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped;
  }
  m += "--outer--\r\n";
  return m;
}

// A 1 MB HTML body, in an alternative beside a short plain part or alone.
std::string one_megabyte_html(bool with_plain) {
  // The paragraph is appended until the HTML reaches 1,000,000 bytes, so the body ends a little
  // over 1 MB.
  std::string m =
      "From: Sender <sender@example.org>\r\nTo: Alice <alice@example.test>\r\nSubject: Big\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <big@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string html = "<html><body>";
  while (html.size() < 1'000'000) html += "<p>The figures for this quarter are <b>attached</b> &amp; summed.</p>\r\n";
  html += "</body></html>\r\n";
  // Alone, the HTML is the message's top-level body, with no multipart wrapper.
  if (!with_plain) return m + "Content-Type: text/html; charset=utf-8\r\n\r\n" + html;
  return m + "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n" +
         "Content-Type: text/plain; charset=utf-8\r\n\r\nHello Alice,\r\n--b\r\n" +
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "--b--\r\n";
}

// Takes the vector by value so sorting leaves the caller's samples alone. With 21 runs it returns
// index 10, the eleventh.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times three builds of the same source, each from its own in-place parse. The parse alone is the
// floor, and the two detail paths are printed as multiples of it.
void in_place_detail(const char* what, const std::string& source, int runs) {
  using qv::mime::parse_message_in_place;
  std::vector<double> floor, one_call, long_way;
  auto time = [&](auto&& build) {
    // parse_message_in_place takes the string by move, so each build needs its own copy. The copy
    // is made before the clock starts, so its cost is left out.
    std::string copy = source;  // the fetched source, outside the timing
    auto t = Clock::now();
    auto msg = parse_message_in_place(std::move(copy));
    if (!msg) throw std::runtime_error("unparsable");
    // The build returns a size so its result is used. A zero is reported on stderr rather than
    // stopping the run.
    size_t n = build(*msg);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    if (n == 0) std::fprintf(stderr, "empty body\n");
    return ms;
  };
  for (int i = 0; i < runs; ++i) {
    // The floor: parse, then only read the part count.
    floor.push_back(time([](qv::mime::ParsedMessage& m) { return m.parts().size(); }));
    one_call.push_back(time([](qv::mime::ParsedMessage& m) {
      // The parsed message is moved into one call that makes the summary and the detail together.
      auto d = qv::mime::message_detail_with_summary(std::move(m), "1", "INBOX", false, std::nullopt, std::nullopt);
      return d.html->size();
    }));
    long_way.push_back(time([](qv::mime::ParsedMessage& m) {
      auto s = qv::mime::message_summary_from_parsed(m, "1", "INBOX", false, std::nullopt, std::nullopt);
      // The long way: the summary reads the parsed message, then the detail is built from the same
      // message with that summary moved in.
      auto d = qv::mime::message_detail_from_parsed(m, std::move(s));
      return d.html->size();
    }));
  }
  // Each ratio divides a median by the parse floor's median.
  double f = median(floor), a = median(one_call), b = median(long_way);
  std::printf("%s: parse floor %.3f ms, one call %.3f ms (%.2fx), long way %.3f ms (%.2fx); median of %d\n", what, f, a,
              a / f, b, b / f, runs);
}

}  // namespace

int main(int argc, char** argv) {
  // The data folder comes from the first argument, or else from the built-in default path.
  std::string dir = argc > 1 ? argv[1] : QV_BENCH_DATA_DIR;
  auto list = qv::platform::read_file(dir + "/dovecot_bodystructures.txt");
  if (!list) {
    std::fprintf(stderr, "cannot read %s/dovecot_bodystructures.txt\n", dir.c_str());
    return 1;
  }
  // Recorded FETCH items, one per fixture.
  std::vector<qv::mail::FetchItem> items;
  qv::mail::PreviewContext ctx;
  ctx.folder_id = "INBOX";
  size_t pos = 0;
  uint32_t uid = 0;
  // Each line names a fixture file, then a tab and its recorded BODYSTRUCTURE. Blank lines and
  // lines starting with # are skipped. A last line without a newline is read to the end, because
  // pos then jumps to the size.
  while (pos < list->size()) {
    size_t eol = list->find('\n', pos);
    std::string line = list->substr(pos, eol - pos);
    pos = eol == std::string::npos ? list->size() : eol + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    auto raw = qv::platform::read_file(dir + "/" + line.substr(0, tab));
    // An unreadable fixture is skipped before the uid counter moves, so uids stay consecutive over
    // the items kept.
    if (!raw) continue;
    qv::mail::FetchItem item;
    // The sequence number and the uid both take the running count, starting at 1.
    item.seq = item.uid.emplace(++uid);
    item.flags = {"\\Seen", "\\Flagged", "$MailFlagBit1"};
    item.internal_date = "01-Jul-2024 10:00:00 +0000";
    item.body_structure = qv::test::parse_bodystructure(line.substr(tab + 1));
    item.header = header_section(*raw);
    // Only items with a chosen preview part get context entries, keyed by uid. The body is
    // whatever follows the header section, cut to the part's preview byte count.
    if (auto part = qv::preview::choose_preview_part(*item.body_structure)) {
      ctx.parts[uid] = *part;
      std::string body = raw->substr(item.header->size());
      ctx.bytes[uid] = body.substr(0, qv::preview::preview_byte_count(*part));
    }
    items.push_back(std::move(item));
  }

  // Whole passes over all items repeat until three seconds have passed. The clock is checked only
  // between passes, so the last one may run over. Only summaries that were built are counted.
  size_t built = 0;
  auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(3)) {
    for (const auto& item : items)
      if (qv::preview::imap_summary_from_fetch(item, ctx)) ++built;
  }
  // The rate uses the time actually spent, not the nominal three seconds.
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("list summaries from FETCH data: %.0f per second (%zu in %.2f s, %zu recorded items)\n", built / secs,
              built, secs, items.size());

  std::string big = big_message();
  const int runs = 10;
  double total_ms = 0, best_ms = 1e9;
  size_t json_size = 0;
  // Each run times the parse, the summary, the detail and the JSON together. The mean and the best
  // of ten are printed.
  for (int i = 0; i < runs; ++i) {
    auto s = Clock::now();
    auto msg = qv::mime::parse_message(big);
    auto summary = qv::mime::message_summary_from_parsed(*msg, "1", "INBOX", false, std::nullopt, std::nullopt);
    auto detail = qv::mime::message_detail_from_parsed(*msg, std::move(summary));
    std::string out;
    qv::mail::serialize_message_detail(detail, out);
    json_size = out.size();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - s).count();
    total_ms += ms;
    if (ms < best_ms) best_ms = ms;
    // The detail must list all 20 attachments, or the timing measured something else.
    if (detail.attachments.size() != 20) std::fprintf(stderr, "unexpected attachment count\n");
  }
  std::printf("detail of a %.1f MB message with 20 attachments: mean %.1f ms, best %.1f ms (JSON %zu bytes)\n",
              big.size() / 1e6, total_ms / runs, best_ms, json_size);

  // 21 runs per case, so each median is the eleventh sample.
  in_place_detail("1 MB HTML beside a plain part", one_megabyte_html(true), 21);
  in_place_detail("1 MB HTML alone", one_megabyte_html(false), 21);
  return 0;
}
