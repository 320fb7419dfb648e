// Benchmark: the folder and message commands on a local Dovecot (sdbox),
// each against a raw-protocol floor measured in the same run (a blocking
// socket that pipelines the same exchange and waits only for the last
// tagged reply):
//  - list_messages, first page (200) of a 10,000-message folder: cold (a
//    new provider, so connect + login, and no cached page) and warm (the
//    pooled session and the cached first page reused);
//  - get_message of a 1 MB message;
//  - list_folders of 200 folders.
//
//   bench_mailops_commands [runs]   (default 11)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/mail_states.hpp"
#include "base/runtime/runtime.hpp"
#include "mailbox/mail_service.hpp"
#include "providers/imap/connection.hpp"
#include "providers/provider.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/bench_mail.hpp"
#include "support/dovecot_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/raw_imap.hpp"
#include "support/test_app.hpp"

using namespace qv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 10000;
constexpr int kFolders = 200;
// The item list of the raw floor's page FETCH.
const char* kItems = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])";
// The account id passed to bench_mail and to every command.
const std::string kId = "5a0c1d2e-3f40-4a51-8b62-7c83d94ea5f6";

// The sender cycles through 97 names. Even numbers give a plain text message, odd ones a plain and
// HTML alternative. Padding adds pad / 78 lines of 76 x's plus CRLF, only on the odd path and
// inside the HTML part. For 1,000,000 that is 12,820 lines, about 999,960 bytes.
std::string make_message(int i, size_t pad = 0) {
  std::string m = "From: \"Sender " + std::to_string(i % 97) + "\" <sender" + std::to_string(i % 97) +
                  "@example.org>\r\nTo: Alice <alice@example.test>\r\nSubject: Message number " + std::to_string(i) +
                  "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <msg-" + std::to_string(i) +
                  "@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string text = "Hello Alice,\r\n\r\nThis is message " + std::to_string(i) + ", with a paragraph of text.\r\n";
  if (i % 2 == 0) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  m += "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
       "charset=utf-8\r\n\r\n" +
       text + "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + text + "</p>\r\n";
  for (size_t k = 0; k < pad / 78; ++k) m += std::string(76, 'x') + "\r\n";
  return m + "--b--\r\n";
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A count that does not parse gives 0 from atoi and is raised to one run.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  test::DovecotServer dc;
  Runtime rt(2);
  auto t0 = Clock::now();
  test::seed_bench_mailbox(
      dc.imap_port(), kMessages, [](int i) { return make_message(i); }, make_message(1, 1'000'000), kFolders);
  std::printf("seeded %d messages, a 1 MB message and %d folders in %.1f s\n", kMessages, kFolders,
              std::chrono::duration<double>(Clock::now() - t0).count());

  auto [root, state, recent, ctx] = test::bench_mail(dc, kId, "mailops");

  auto drop_provider = [&] { test::run_task(rt, state->drop_provider(kId)); };
  auto list = [&] {
    // Asks for offset 0, 200 messages, from folder Bench. Anything but a full page of 200 stops
    // the benchmark.
    auto r = test::run_task(rt, mailbox::list_messages(ctx, recent, kId, "Bench", 0, 200));
    if (!r || r->messages.size() != 200) throw std::runtime_error("list_messages failed");
  };
  // The newest 200 sequence numbers, 9801:10000.
  const std::string seq_page = std::to_string(kMessages - 199) + ":" + std::to_string(kMessages);

  std::vector<double> cold, warm, floor_login, floor_page, floor_flags, get, floor_get, folders, floor_folders;
  // One unmeasured listing and one raw page fetch come first, so the first timed run does not pay
  // for a cold server.
  list();  // warm Dovecot's caches
  {
    test::RawImap raw(dc.imap_port());
    // The second argument is the text that ends the wait: the start of the tagged F reply.
    raw.send("S SELECT Bench\r\nF FETCH " + seq_page + " " + kItems + "\r\n", "\r\nF ");
  }
  for (int i = 0; i < runs; ++i) {
    // Cold: new provider (connect + login), no cached page.
    fs::remove_all(root);
    drop_provider();
    auto t = Clock::now();
    list();
    cold.push_back(ms_since(t));
    // Warm: the session is in its reuse window and the cached page is reused.
    t = Clock::now();
    list();
    warm.push_back(ms_since(t));

    t = Clock::now();
    {
      // Opening the raw connection is timed as the connect-and-login floor.
      test::RawImap raw(dc.imap_port());
      floor_login.push_back(ms_since(t));
      t = Clock::now();
      raw.send("S SELECT Bench\r\nF FETCH " + seq_page + " " + kItems + "\r\n", "\r\nF ");
      floor_page.push_back(ms_since(t));
      t = Clock::now();
      // A second floor: the flags of every message in the folder.
      raw.send("S SELECT Bench\r\nF UID FETCH 1:* (UID FLAGS)\r\n", "\r\nF ");
      floor_flags.push_back(ms_since(t));
      t = Clock::now();
      raw.send("S SELECT Big\r\nF UID FETCH 1 (UID FLAGS BODY.PEEK[])\r\n", "\r\nF ");
      floor_get.push_back(ms_since(t));
      // The folder floor pipelines one LIST and a STATUS per folder with tags T0 to T199, then
      // waits only for T199's reply.
      std::string cmds = "L LIST \"\" *\r\n";
      for (int k = 0; k < kFolders; ++k)
        cmds += "T" + std::to_string(k) + " STATUS \"Folder " + std::to_string(k) + "\" (MESSAGES UNSEEN)\r\n";
      t = Clock::now();
      raw.send(cmds, "\r\nT" + std::to_string(kFolders - 1) + " ");
      floor_folders.push_back(ms_since(t));
    }
    t = Clock::now();
    auto g = test::run_task(rt, mailbox::get_message(ctx, kId, "Big", "1"));
    get.push_back(ms_since(t));
    if (!g) throw std::runtime_error("get_message failed");
    t = Clock::now();
    auto f = test::run_task(rt, mailbox::list_folders(ctx, kId));
    folders.push_back(ms_since(t));
    // At least kFolders folders, since the list may hold others besides the seeded ones.
    if (!f || f->size() < static_cast<size_t>(kFolders)) throw std::runtime_error("list_folders failed");
  }
  drop_provider();
  fs::remove_all(root);

  double c = median(cold), w = median(warm), fl = median(floor_login), fp = median(floor_page),
         ff = median(floor_flags);
  std::printf("median of %d runs\n", runs);
  std::printf("list_messages first page of 200 / %d\n", kMessages);
  std::printf(
      "  floor: connect+login %.2f ms, SELECT+FETCH of the page %.2f ms, SELECT+UID FETCH 1:* (UID FLAGS) %.2f ms\n",
      fl, fp, ff);
  // The cold goal allows 20 ms over the login floor plus the page floor, and the last figure shows
  // how much of that margin was used.
  std::printf("  cold: %8.2f ms  (goal <= connect+login+floor+20 = %.2f ms; over the floor by %.2f ms)\n", c,
              fl + fp + 20, c - fl - fp);
  // The warm listing is judged against the raw page fetch alone, since no login is repeated.
  std::printf("  warm: %8.2f ms  (%.2fx the raw page FETCH; goal <= 2x)\n", w, w / fp);
  std::printf("get_message of a 1 MB message: %.2f ms, floor %.2f ms, ratio %.2fx\n", median(get), median(floor_get),
              median(get) / median(floor_get));
  std::printf("list_folders of %d folders: %.2f ms, floor (pipelined LIST + STATUS) %.2f ms, ratio %.2fx\n", kFolders,
              median(folders), median(floor_folders), median(folders) / median(floor_folders));
  return 0;
}
