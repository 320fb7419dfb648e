// Benchmark: connect + login + SELECT + UID FETCH of the 200 newest message
// summaries from a 10,000-message folder on a local Dovecot (sdbox),
// against a floor measured in the same run: a minimal raw-socket client
// that pipelines the same commands and only waits for the last tagged reply.
//
//   bench_imap_summaries [runs]   (default 15)
//
// Prints both medians and their ratio; the goal is within 1.5x of the floor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "providers/imap/connection.hpp"
#include "support/dovecot_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"

using namespace qv;
using namespace qv::providers;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;
constexpr int kPage = 200;
const char* kItems = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])";

// A plausible message: headers like real mail, some multipart with HTML and
// an attachment.
std::string make_message(int i) {
  std::string m;
  m += "Return-Path: <sender" + std::to_string(i % 97) + "@example.org>\r\n";
  m += "Received: from mx.example.org (mx.example.org [192.0.2.1]) by mail.example.test with ESMTPS id " +
       std::to_string(100000 + i) + " for <alice@example.test>; Mon, 1 Jan 2024 10:00:00 +0000\r\n";
  m += "Authentication-Results: mail.example.test; dmarc=pass header.from=example.org; spf=pass\r\n";
  m += "From: \"Sender Number " + std::to_string(i % 97) + "\" <sender" + std::to_string(i % 97) + "@example.org>\r\n";
  m += "To: Alice <alice@example.test>\r\n";
  if (i % 3 == 0) m += "Cc: Bob <bob@example.test>, Carol <carol@example.test>\r\n";
  m += "Subject: =?utf-8?q?Message_number_" + std::to_string(i) + "_=E2=80=94_status_update?=\r\n";
  m += "Date: Mon, 1 Jan 2024 10:" + std::to_string(10 + i % 50) + ":00 +0000\r\n";
  m += "Message-ID: <msg-" + std::to_string(i) + "@example.org>\r\n";
  m += "List-Unsubscribe: <mailto:unsubscribe@example.org>\r\n";
  m += "MIME-Version: 1.0\r\n";
  std::string text = "Hello Alice,\r\n\r\nThis is message " + std::to_string(i) +
                     ". It carries a paragraph of ordinary text so that the preview has something to show.\r\n";
  if (i % 4 == 0) {
    m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + text;
    return m;
  }
  m += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n--b2\r\n";
  m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + text;
  m += "--b2\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  m += "<html><body><p>" + text + "</p></body></html>\r\n--b2--\r\n";
  if (i % 5 == 0) {
    m += "--b1\r\nContent-Type: application/pdf; name=\"report-" + std::to_string(i) + ".pdf\"\r\n";
    m += "Content-Disposition: attachment; filename=\"report-" + std::to_string(i) + ".pdf\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    for (int k = 0; k < 20; ++k)
      m += "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSL0ZpbHRlci9GbGF0ZURl\r\n";
  }
  m += "--b1--\r\n";
  return m;
}

// Seeds the folder with one MULTIAPPEND command (literals, LITERAL+).
void seed(Runtime& rt, const std::shared_ptr<ImapProvider>& provider) {
  auto s = test::run_task(rt, imap_connect_with_timeout(*provider, std::string(test::DovecotServer::kPassword)));
  if (!s) throw std::runtime_error(s.error().display());
  auto& session = **s;
  auto done = test::run_task(rt, [&]() -> Task<bool> {
    auto st = co_await session.select("Bench");
    // If the mailbox already holds at least kMessages messages, seeding is skipped, so a folder
    // that persists between runs is reused without appending again.
    if (st && st->exists >= static_cast<uint32_t>(kMessages)) co_return true;
    // The 10,000 messages go in batches of 2000, so five APPEND commands, each carrying up to 2000
    // messages as literals.
    for (int start = 0; start < kMessages; start += 2000) {
      net::imap::CommandBuilder b("APPEND", true);
      b.sp().mailbox("Bench");
      for (int i = start; i < std::min(kMessages, start + 2000); ++i) {
        // Every third message (i % 3 == 0) gets a \Seen flag list, placed before its literal as
        // APPEND expects.
        if (i % 3 == 0) b.sp().raw("(\\Seen)");
        b.sp().literal(make_message(i));
      }
      auto r = co_await session.run(b.build().value());
      if (!r) {
        std::fprintf(stderr, "APPEND failed: %s\n", r.error().display().c_str());
        co_return false;
      }
    }
    co_return true;
  }());
  // Either failure path (an APPEND error or a failed task) ends up here as an exception that
  // aborts the benchmark.
  if (!done) throw std::runtime_error("seeding failed");
}

// Our client: the provider's connect and login, SELECT, UID FETCH, every
// response parsed into the data model.
double ours_once(Runtime& rt, const std::shared_ptr<ImapProvider>& provider, size_t* summaries) {
  // The clock starts before the connection opens, so connect, login, SELECT and the fetch are all
  // inside the measured time.
  auto t0 = Clock::now();
  auto n = test::run_task(rt, [&]() -> Task<size_t> {
    auto opened = co_await open_imap_session(*provider, provider->env->timing.read_timeout, std::nullopt);
    if (!opened) co_return 0;
    auto& s = *opened->session;
    auto info = co_await s.select("Bench");
    // Without a UIDNEXT value there is no way to find the newest UIDs, so the run reports 0
    // summaries and main treats that as a failure.
    if (!info || !info->uid_next) co_return 0;
    // The newest UID is one below UIDNEXT; with UIDNEXT 10001 this gives hi 10000 and lo 9801,
    // exactly kPage UIDs.
    uint32_t hi = *info->uid_next - 1;
    // For a folder with fewer UIDs than kPage, lo clamps to 1; for example, hi 150 gives the range
    // 1:150.
    uint32_t lo = hi >= kPage ? hi - kPage + 1 : 1;
    std::vector<net::imap::FetchData> items;
    items.reserve(kPage);
    auto cmd = net::imap::CommandBuilder("UID FETCH").sp().raw(net::imap::uid_range(lo, hi)).sp().raw(kItems).build();
    // Only untagged FETCH data is kept; other untagged responses that arrive during the command,
    // such as EXISTS, are dropped by the get_if test.
    auto r = co_await s.run(std::move(*cmd), [&](net::imap::Untagged&& u) {
      if (auto* f = std::get_if<net::imap::FetchData>(&u.data)) items.push_back(std::move(*f));
    });
    // A failed command reports 0, which the count check in main catches.
    if (!r) co_return 0;
    co_return items.size();
  }());
  *summaries = n;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The floor: blocking socket, all commands in one write, read until the
// FETCH's tagged OK. No parsing beyond finding that line.
double floor_once(uint16_t port, uint32_t lo, uint32_t hi) {
  auto t0 = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  // A 1 MiB scratch buffer is reused for every recv, and each chunk is appended to data.
  std::string buf(1 << 20, '\0');
  std::string data;
  // Searches only the bytes not searched before (plus an overlap).
  size_t searched = 0;
  auto read_until = [&](const std::string& needle) {
    while (data.find(needle, searched) == std::string::npos) {
      // The next search starts needle.size() - 1 bytes before the current end, so a needle split
      // across two reads is still found; with 100 bytes buffered and a 6-byte needle, it resumes
      // at offset 95.
      searched = data.size() >= needle.size() ? data.size() - needle.size() + 1 : 0;
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) return false;
      data.append(buf.data(), static_cast<size_t>(n));
    }
    // After a match, later searches start past everything read so far, so the greeting's CRLF is
    // not matched again.
    searched = data.size();
    return true;
  };
  // Only the greeting is awaited before sending; LOGIN, SELECT and UID FETCH then go out together
  // in one write, unlike our client, which waits for each reply in turn.
  read_until("\r\n");  // greeting
  std::string cmds = std::string("a LOGIN ") + test::DovecotServer::kUser + " " + test::DovecotServer::kPassword +
                     "\r\nb SELECT Bench\r\nc UID FETCH " + std::to_string(lo) + ":" + std::to_string(hi) + " " +
                     kItems + "\r\n";
  ::send(fd, cmds.data(), cmds.size(), MSG_NOSIGNAL);
  // The leading CRLF makes the match start at the beginning of a line, so only the tagged
  // completion of command c ends the read.
  read_until("\r\nc OK");
  ::close(fd);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an odd count this is the middle value (15 runs gives index 7); with an even count it is
  // the upper of the two middle values.
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0, which the max raises to 1 run.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  test::DovecotServer dc;
  dc.create_mailbox(test::DovecotServer::kUser, "Bench");

  Runtime rt(2);
  auto creds = std::make_shared<test::MemoryCredentials>();
  // The key must equal acct.id below, since the credentials are looked up by account id.
  creds->passwords["bench"] = test::DovecotServer::kPassword;
  auto env = std::make_shared<ImapEnvironment>();
  env->tls = std::make_shared<net::TlsClientContext>(net::TlsSettings{dc.ca_file()});
  env->credentials = creds;
  AccountSettings acct;
  acct.id = "bench";
  acct.email = test::DovecotServer::kUser;
  // A plain connection with no TLS, like the raw socket of the floor, so both paths do the same
  // transport work.
  acct.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::None};
  auto provider = new_imap_provider(acct, env);

  auto t0 = Clock::now();
  seed(rt, provider);
  std::printf("seeded %d messages in %.1f s\n", kMessages, std::chrono::duration<double>(Clock::now() - t0).count());

  // This assumes the seeding gave UIDs 1 to kMessages, so the floor fetches the same 9801:10000
  // range that ours_once derives from UIDNEXT.
  uint32_t hi = kMessages, lo = kMessages - kPage + 1;
  // Warm up both paths (Dovecot's caches, auth worker).
  size_t n = 0;
  // The warm-up results are discarded.
  ours_once(rt, provider, &n);
  floor_once(dc.imap_port(), lo, hi);

  std::vector<double> ours, floor;
  for (int i = 0; i < runs; ++i) {
    // Each iteration runs the floor and then our client back to back, so both see nearly the same
    // server state.
    floor.push_back(floor_once(dc.imap_port(), lo, hi));
    ours.push_back(ours_once(rt, provider, &n));
    // Every timed run must return exactly kPage summaries, so a fast but incomplete fetch cannot
    // count as a result.
    if (n != static_cast<size_t>(kPage)) {
      std::fprintf(stderr, "expected %d summaries, got %zu\n", kPage, n);
      return 1;
    }
  }
  double o = median(ours), f = median(floor);
  std::printf("connect+login+SELECT+UID FETCH of %d summaries from %d messages (median of %d runs)\n", kPage, kMessages,
              runs);
  std::printf("  floor (raw pipelined socket): %8.2f ms\n", f);
  std::printf("  quorvane IMAP client:         %8.2f ms\n", o);
  std::printf("  ratio: %.2fx (goal <= 1.50x)\n", o / f);
  return 0;
}
