// Benchmark of the new-mail watcher on a local Dovecot.
//
// 1. Delivery -> change latency over IDLE: from the start of a `doveadm
//    save` into the Inbox to the watcher's change signal (the "change in
//    INBOX" line, written just before the notifier is signalled), and to the
//    `mail-changed` event (which also includes the notifier's 400 ms settle,
//    the page refresh and the STATUS counts). Floor, in the same run: a bare
//    IMAP session in IDLE on the same Inbox, timed from the same start to
//    its untagged EXISTS. Goal for the change signal: under 100 ms.
// 2. Idle cost with 3 accounts in IDLE: CPU time and context switches
//    (wake-ups) per minute of the whole process, against a floor of the
//    same process with its runtime running and no watchers.
//
//   bench_imap_watch [runs] [idle-seconds]   (default 9 runs, 20 s windows)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/mail_states.hpp"
#include "base/core/log.hpp"
#include "providers/imap/connection.hpp"
#include "recent/recent_addresses.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/dovecot_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/test_app.hpp"
#include "watch/control.hpp"
#include "watch/watchers.hpp"

using namespace qv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Records when the watcher wrote its lines and emitted its events.
struct Stamps {
  std::mutex m;
  std::vector<std::pair<std::string, Clock::time_point>> lines, events;
  void line(std::string_view l) {
    std::lock_guard g(m);
    lines.emplace_back(std::string(l), Clock::now());
  }
  std::optional<Clock::time_point> first_line_after(const std::string& needle, Clock::time_point t) {
    std::lock_guard g(m);
    for (auto& [l, at] : lines)
      if (at >= t && l.find(needle) != std::string::npos) return at;
    return std::nullopt;
  }
  std::optional<Clock::time_point> first_event_after(Clock::time_point t) {
    std::lock_guard g(m);
    for (auto& [e, at] : events)
      if (at >= t) return at;
    return std::nullopt;
  }
};

class StampedApp : public test::TestApp {
 public:
  explicit StampedApp(std::shared_ptr<Stamps> s) : s_(std::move(s)) {}
  void emit(std::string_view event, const json::Value& payload) override {
    std::lock_guard g(s_->m);
    s_->events.emplace_back(std::string(event), Clock::now());
  }

 private:
  std::shared_ptr<Stamps> s_;
};

std::string message(int i) {
  return "From: Anna <anna@example.test>\r\nTo: alice@example.test\r\nSubject: bench " + std::to_string(i) +
         "\r\nMessage-ID: <bench-" + std::to_string(i) + "@example.test>\r\n\r\nHello\r\n";
}

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return pred();
}

struct App {
  std::shared_ptr<Stamps> stamps = std::make_shared<Stamps>();
  std::shared_ptr<StampedApp> app = std::make_shared<StampedApp>(stamps);
  std::shared_ptr<AppState> state;
  std::shared_ptr<test::MemoryCredentials> creds = std::make_shared<test::MemoryCredentials>();

  App(test::DovecotServer& dc, int accounts) {
    std::vector<AccountConfig> list;
    for (int i = 0; i < accounts; ++i) {
      AccountConfig a;
      a.id = "2b7c3a52-0f43-4c41-9d55-3f1e0c0de0" + std::to_string(10 + i);
      a.kind = AccountKind::Imap;
      a.name = "Bench";
      a.email = test::DovecotServer::kUser;
      a.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::None};
      creds->passwords[a.id] = test::DovecotServer::kPassword;
      list.push_back(a);
    }
    state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "mailboxes", list);
    app->states().manage(state);
    // The watcher's log lines, stamped as they come.
    previous_sink = log::set_sink([s = stamps](std::string_view l) { s->line(l); });
    watch::WatchSettings settings;  // the real timing
    settings.provider = live_provider;
    app->states().manage(std::make_shared<watch::Watchers>(settings));
    app->states().manage(std::make_shared<recent::RecentAddresses>());
    register_mail_states(*app, test::make_env(dc, creds));
    for (auto& a : list) watch::start_watcher(*app, a.id);
  }
  ~App() {
    for (auto& a : state->account_list.value()) watch::stop_watcher(*app, a.id);
    std::this_thread::sleep_for(100ms);
    test::close_test_app(app, state);
    log::set_sink(std::move(previous_sink));
  }
  log::Sink previous_sink;
};

// A logged-in session of its own, for the floor and for delivering.
std::unique_ptr<providers::ImapSession> open_session(test::DovecotServer& dc, test::TestApp& host) {
  auto settings = test::account("bench", "127.0.0.1", dc.imap_port(), providers::Security::None);
  auto provider =
      providers::new_imap_provider(settings, test::make_env(dc, std::make_shared<test::MemoryCredentials>()));
  auto s = test::run_task(host.runtime(),
                          providers::imap_connect_with_timeout(*provider, std::string(test::DovecotServer::kPassword)));
  if (!s) return nullptr;
  return std::move(*s);
}

// The floor: a bare session in IDLE on the same Inbox; answers when its
// untagged EXISTS arrived.
Task<std::optional<Clock::time_point>> bare_idle_exists(providers::ImapSession& s) {
  std::optional<Clock::time_point> at;
  while (!at) {
    auto got = co_await s.idle_wait(10s);
    if (!got || got->empty()) break;
    for (auto& u : *got)
      if (std::holds_alternative<net::imap::ExistsData>(u.data)) at = Clock::now();
  }
  co_return at;
}

struct Usage {
  double cpu_ms = 0;
  long switches = 0;
};

// CPU time of the process and context switches of all its threads.
Usage usage_now() {
  Usage u;
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  u.cpu_ms = (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  for (auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(t.path() / "status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        u.switches += std::stol(line.substr(line.find(':') + 1));
  }
  return u;
}

// Context switches per thread name (QV_BENCH_THREADS=1 prints where the wake-ups are).
std::map<std::string, long> switches_by_thread() {
  std::map<std::string, long> out;
  for (auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream c(t.path() / "comm");
    std::string name;
    std::getline(c, name);
    std::ifstream f(t.path() / "status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        out[name + "/" + t.path().filename().string()] += std::stol(line.substr(line.find(':') + 1));
  }
  return out;
}

Usage idle_window(std::chrono::seconds window) {
  const bool per_thread = std::getenv("QV_BENCH_THREADS") != nullptr;
  auto before = per_thread ? switches_by_thread() : std::map<std::string, long>{};
  Usage a = usage_now();
  std::this_thread::sleep_for(window);
  Usage b = usage_now();
  if (per_thread)
    for (auto& [k, v] : switches_by_thread())
      if (v - before[k] > 0) std::fprintf(stderr, "  %s: %ld\n", k.c_str(), v - before[k]);
  if (per_thread) std::fprintf(stderr, "--\n");
  const double per_minute = 60.0 / static_cast<double>(window.count());
  return {(b.cpu_ms - a.cpu_ms) * per_minute, static_cast<long>((b.switches - a.switches) * per_minute)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
  const auto window = std::chrono::seconds(argc > 2 ? std::max(5, std::atoi(argv[2])) : 20);
  test::DovecotServer& dc = test::DovecotServer::shared();
  dc.doveadm("expunge -u alice mailbox INBOX all");

  // 1. Latency. Another client stores each message with APPEND (a
  // `doveadm save` process spends ~700 ms starting, which would hide
  // everything measured here); the bare IDLE session sees the same message.
  std::vector<double> floor, signal, event;
  {
    App one(dc, 1);
    if (!wait_for([&] { return one.stamps->first_line_after("push via IMAP IDLE", {}).has_value(); }) ||
        !wait_for([&] { return one.stamps->first_event_after({}).has_value(); })) {
      std::fprintf(stderr, "watcher did not start\n");
      return 1;
    }
    auto bare = open_session(dc, *one.app);
    auto sender = open_session(dc, *one.app);
    if (!bare || !sender) return 1;
    test::run_task(one.app->runtime(), [&]() -> Task<void> { co_await bare->select("INBOX"); }());
    for (int i = 0; i < runs; ++i) {
      test::run_task(one.app->runtime(), [&]() -> Task<void> { co_await bare->idle_start(); }());
      std::optional<Clock::time_point> floor_at;
      std::thread waiter([&] { floor_at = test::run_task(one.app->runtime(), bare_idle_exists(*bare)); });
      std::this_thread::sleep_for(50ms);  // the bare session is waiting
      const auto start = Clock::now();
      test::run_task(one.app->runtime(), [&]() -> Task<void> { co_await sender->append("INBOX", "", message(i)); }());
      waiter.join();
      test::run_task(one.app->runtime(), [&]() -> Task<void> { co_await bare->idle_done(); }());
      if (!floor_at || !wait_for([&] { return one.stamps->first_event_after(start).has_value(); })) {
        std::fprintf(stderr, "no change seen for message %d\n", i);
        return 1;
      }
      floor.push_back(ms(*floor_at - start));
      signal.push_back(ms(*one.stamps->first_line_after("change in INBOX", start) - start));
      event.push_back(ms(*one.stamps->first_event_after(start) - start));
      std::this_thread::sleep_for(200ms);
    }
    bare.reset();
    sender.reset();
  }
  const double f = median(floor), s = median(signal), e = median(event);
  std::vector<double> added;
  for (size_t i = 0; i < floor.size(); ++i) added.push_back(signal[i] - floor[i]);
  std::printf(
      "delivery (APPEND by another client) -> change signal over IDLE: median %.2f ms of %d runs "
      "(floor: bare IDLE session %.2f ms; ratio %.2f)\n",
      s, runs, f, s / f);
  std::printf("  the watcher's own part (change signal minus the bare session's EXISTS, per run): median %.3f ms\n",
              median(added));
  std::vector<double> notifier;
  for (size_t i = 0; i < event.size(); ++i) notifier.push_back(event[i] - signal[i]);
  std::printf(
      "delivery -> mail-changed: median %.1f ms; from the change signal: median %.1f ms "
      "(400 ms settle, then the page refresh and STATUS)\n",
      e, median(notifier));

  // 2. Idle cost: the floor first (runtime, no watchers), then 3 accounts in IDLE.
  std::vector<double> floor_cpu, cpu;
  std::vector<double> floor_sw, sw;
  {
    test::TestApp bare;
    for (int i = 0; i < 5; ++i) {
      auto u = idle_window(window);
      floor_cpu.push_back(u.cpu_ms);
      floor_sw.push_back(static_cast<double>(u.switches));
    }
  }
  {
    App three(dc, 3);
    wait_for([&] {
      std::lock_guard g(three.stamps->m);
      return std::count_if(three.stamps->lines.begin(), three.stamps->lines.end(),
                           [](auto& l) { return l.first.find("push via IMAP IDLE") != std::string::npos; }) == 3;
    });
    std::this_thread::sleep_for(1s);  // the start-up refreshes end
    const size_t lines_before = three.stamps->lines.size();
    for (int i = 0; i < 5; ++i) {
      auto u = idle_window(window);
      cpu.push_back(u.cpu_ms);
      sw.push_back(static_cast<double>(u.switches));
    }
    std::lock_guard g(three.stamps->m);
    for (size_t i = lines_before; i < three.stamps->lines.size(); ++i)
      std::fprintf(stderr, "during the idle windows: %s\n", three.stamps->lines[i].first.c_str());
  }
  std::printf("idle cost, 3 accounts in IDLE: CPU %.2f ms/min, %.0f wake-ups/min (median of 5 windows of %lds)\n",
              median(cpu), median(sw), static_cast<long>(window.count()));
  std::printf("idle floor, runtime without watchers: CPU %.2f ms/min, %.0f wake-ups/min\n", median(floor_cpu),
              median(floor_sw));
  return 0;
}
