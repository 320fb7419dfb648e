// Benchmark: the IMAP exchanges whose cost is round trips and copies, each
// beside a floor measured in the same run with a raw blocking connection
// (tests/support/raw_imap.hpp) that pipelines the same commands and waits
// only for the last tagged reply:
//  - list_folders of 200 folders, against LIST + 200 STATUS pipelined
//    (goal: within 1.3x), with the raw LIST-STATUS shown beside it;
//  - get_message of a 1 MB message, against SELECT + UID FETCH BODY.PEEK[]
//    (goal: within 1.5x); raw_message (the same fetch and a text form)
//    is shown too. Both sides do the same protocol work at the same state:
//    a logged-in connection (the pooled session is in its reuse window)
//    sends SELECT and the fetch together and waits for the fetch's reply;
//    what get_message adds is its own reading and the MIME parse;
//  - the cold first page (a new provider, so connect + login, and no cached
//    page) of 200 messages with their previews, against connect + login +
//    SELECT + FETCH of the page's summary items (goal: within 1.2x), and
//    beside that floor followed by the same preview fetches; with the
//    process's CPU time during the page (the floor's own is a few reads),
//    which Dovecot's varying logins do not blur.
//
//   bench_imap_round_trips [runs]   (default 9)
//   bench_imap_round_trips cold <n>  only n cold first pages after the
//                                    warm-up, no floors: for a profiler
//                                    (two values of n apart give one page)
#include <sys/resource.h>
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

constexpr int kMessages = 2000;
constexpr int kPage = 200;
constexpr int kFolders = 200;
const char* kItems = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])";
const std::string kId = "5a0c1d2e-3f40-4a51-8b62-7c83d94ea5f7";

// Mail of three shapes, so the first page's previews fall in several groups
// (plain text, the plain part of an alternative, HTML only).
std::string make_message(int i, size_t pad = 0) {
  std::string m = "From: \"Sender " + std::to_string(i % 97) + "\" <sender" + std::to_string(i % 97) +
                  "@example.org>\r\nTo: Alice <alice@example.test>\r\nSubject: Message number " + std::to_string(i) +
                  "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <msg-" + std::to_string(i) +
                  "@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string text = "Hello Alice,\r\n\r\nThis is message " + std::to_string(i) + ", with a paragraph of text.\r\n";
  if (i % 3 == 0) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  if (i % 3 == 1) return m + "Content-Type: text/html; charset=utf-8\r\n\r\n<p>" + text + "</p>\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; "
       "charset=utf-8\r\n\r\n" +
       text + "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>" + text + "</p>\r\n";
  for (size_t k = 0; k < pad / 78; ++k) m += std::string(76, 'x') + "\r\n";
  return m + "--b--\r\n";
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// CPU time of the whole process (every thread), user and system, in ms.
double cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& v, const std::vector<double>& floor, double goal) {
  double m = median(v), f = median(floor);
  std::printf("%-44s %9.2f ms   floor %9.2f ms   ratio %5.2fx   (goal <= %.1fx)\n", what, m, f, m / f, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cold_only = argc > 2 && std::string(argv[1]) == "cold";
  int runs = cold_only ? std::max(0, std::atoi(argv[2])) : argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
  test::DovecotServer dc;
  Runtime rt(2);
  auto t0 = Clock::now();
  test::seed_bench_mailbox(
      dc.imap_port(), kMessages, [](int i) { return make_message(i); }, make_message(2, 1'000'000), kFolders);
  std::printf("seeded %d messages, a 1 MB message and %d folders in %.1f s\n", kMessages, kFolders,
              std::chrono::duration<double>(Clock::now() - t0).count());

  auto [root, state, recent, ctx] = test::bench_mail(dc, kId, "round-trips");

  auto drop_provider = [&] { test::run_task(rt, state->drop_provider(kId)); };
  auto first_page = [&] {
    auto r = test::run_task(rt, mailbox::list_messages(ctx, recent, kId, "Bench", 0, kPage));
    if (!r || r->messages.size() != static_cast<size_t>(kPage)) throw std::runtime_error("list_messages failed");
  };
  const std::string seq_page = std::to_string(kMessages - kPage + 1) + ":" + std::to_string(kMessages);
  std::string status_cmds = "L LIST \"\" *\r\n";
  for (int k = 0; k < kFolders; ++k)
    status_cmds += "T" + std::to_string(k) + " STATUS \"Folder " + std::to_string(k) + "\" (MESSAGES UNSEEN)\r\n";

  // Warm Dovecot's caches and indexes once.
  first_page();
  (void)test::run_task(rt, mailbox::get_message(ctx, kId, "Big", "1"));
  (void)test::run_task(rt, mailbox::list_folders(ctx, kId));

  // The page's preview fetches as the client sends them: plain parts (the
  // text/plain messages and the plain half of the alternatives) and HTML.
  std::string plain_uids, html_uids;
  for (int uid = kMessages - kPage + 1; uid <= kMessages; ++uid) {
    std::string& to = (uid - 1) % 3 == 1 ? html_uids : plain_uids;
    to += (to.empty() ? "" : ",") + std::to_string(uid);
  }
  const std::string preview_cmds = "P1 UID FETCH " + plain_uids + " (UID BODY.PEEK[1]<0.4096>)\r\nP2 UID FETCH " +
                                   html_uids + " (UID BODY.PEEK[1]<0.48000>)\r\n";
  std::vector<double> floor_previews;
  std::vector<double> folders, floor_folders, list_status, get, raw_get, floor_get, cold, floor_cold, cold_cpu;
  // Cold first page: a new provider (connect + login) and no cached page.
  // Dovecot's logins vary a lot under load, so every other run takes it
  // before the floors instead of after, and neither side gains from the order.
  auto cold_page = [&] {
    fs::remove_all(root);
    drop_provider();
    auto t = Clock::now();
    const double cpu0 = cpu_ms();
    first_page();
    cold.push_back(ms_since(t));
    cold_cpu.push_back(cpu_ms() - cpu0);
    // The new provider's background session, for the next listing.
    if (!cold_only) (void)test::run_task(rt, mailbox::list_folders(ctx, kId));
  };
  if (cold_only) {
    for (int i = 0; i < runs; ++i) cold_page();
    drop_provider();
    fs::remove_all(root);
    std::printf("cold first page of 200, with previews: median of %d runs %.2f ms, our CPU %.2f ms\n", runs,
                runs ? median(cold) : 0.0, runs ? median(cold_cpu) : 0.0);
    return 0;
  }
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 1) cold_page();
    // Floors, on one raw connection (its connect + login is the cold floor's first half).
    auto t = Clock::now();
    {
      test::RawImap raw(dc.imap_port());
      double login = ms_since(t);
      t = Clock::now();
      raw.send("S SELECT Bench\r\nF FETCH " + seq_page + " " + kItems + "\r\n", "\r\nF ");
      floor_cold.push_back(login + ms_since(t));
      t = Clock::now();
      raw.send(preview_cmds, "\r\nP2 ");
      floor_previews.push_back(floor_cold.back() + ms_since(t));
      t = Clock::now();
      raw.send("S SELECT Big\r\nF UID FETCH 1 (UID FLAGS BODY.PEEK[])\r\n", "\r\nF ");
      floor_get.push_back(ms_since(t));
      t = Clock::now();
      raw.send(status_cmds, "\r\nT" + std::to_string(kFolders - 1) + " ");
      floor_folders.push_back(ms_since(t));
      t = Clock::now();
      raw.send("L LIST \"\" * RETURN (SPECIAL-USE STATUS (MESSAGES UNSEEN))\r\n", "\r\nL ");
      list_status.push_back(ms_since(t));
    }

    // The pooled sessions are in their reuse window here (the warm-up, or
    // the end of the previous run, opened both).
    t = Clock::now();
    auto f = test::run_task(rt, mailbox::list_folders(ctx, kId));
    folders.push_back(ms_since(t));
    if (!f || f->size() < static_cast<size_t>(kFolders)) throw std::runtime_error("list_folders failed");

    t = Clock::now();
    auto g = test::run_task(rt, mailbox::get_message(ctx, kId, "Big", "1"));
    get.push_back(ms_since(t));
    if (!g) throw std::runtime_error("get_message failed");
    t = Clock::now();
    auto rs = test::run_task(rt, mailbox::raw_message(ctx, kId, "Big", "1"));
    raw_get.push_back(ms_since(t));
    if (!rs || rs->size() < 900'000) throw std::runtime_error("raw_message failed");

    if (i % 2 == 0) cold_page();
  }
  drop_provider();
  fs::remove_all(root);

  std::printf("median of %d runs, each beside its floor\n", runs);
  report("list_folders, 200 folders", folders, floor_folders, 1.3);
  report("  raw LIST-STATUS of the same folders", list_status, floor_folders, 1.3);
  report("get_message, 1 MB message", get, floor_get, 1.5);
  report("raw_message of it (fetch + text form)", raw_get, floor_get, 1.5);
  report("cold first page of 200, with previews", cold, floor_cold, 1.2);
  report("  the same beside a floor with the previews", cold, floor_previews, 1.2);
  // The floor's own CPU is a few reads and writes: this is the client's part.
  std::printf("%-44s %9.2f ms   (process CPU, every thread)\n", "  our CPU time in the cold first page",
              median(cold_cpu));
  return 0;
}
