// Sender logos for a message list: 200 rows from 50 sender domains (half
// with a BIMI logo, half with a web-site icon), looked up all at once as the
// list asks for them: cold (empty caches), from the memory cache, and from
// the disk cache (a new state on the same folder). Then 32 lookups of one
// domain at once, which must share one search. Each figure is the median of
// the runs beside a floor measured in the same run:
//   cold   -> the bare network work: 50 TXT lookups and 50 https GETs of the
//             final images, all at once, on a fresh client;
//   memory -> 200 tasks that each lock a mutex and find a map entry;
//   disk   -> 200 tasks that each stat and read the domain's file.
// Run by hand: bench_logos_lookup [runs]   (local servers only)
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "logos/image_data.hpp"
#include "platform/files.hpp"
#include "support/logo_net.hpp"

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDomains = 50;
constexpr int kRows = 200;

std::string domain(int i) { return "site" + std::to_string(i) + ".test"; }

// Runs `make(i)` for i in [0, n) as concurrent tasks; the wall time in ms.
double all_at_once(Runtime& rt, int n, std::function<Task<void>(int)> make) {
  std::vector<std::promise<void>> done(n);
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i)
    asio::co_spawn(
        rt.executor(),
        [&, i]() -> Task<void> {
          co_await make(i);
          done[i].set_value();
        },
        asio::detached);
  for (auto& d : done) d.get_future().wait();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& runs, const std::vector<double>& floors) {
  double m = median(runs), f = median(floors);
  std::printf("%-34s median %8.2f ms   floor %8.2f ms   ratio %6.2f\n", what, m, f, f > 0 ? m / f : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  test::LogoNet net;
  const std::string svg = test::svg_logo() + std::string(2000, ' ');
  const std::string png = test::png_icon(4000);
  for (int i = 0; i < kDomains; ++i) {
    test::HttpReply r;
    if (i % 2 == 0) {
      net.dns.set_txt("default._bimi." + domain(i), {{"v=BIMI1; l=https://cdn.test/" + std::to_string(i) + ".svg"}});
      r.body = svg;
      net.site("cdn.test", "/" + std::to_string(i) + ".svg", r);
    } else {
      r.body = "<html><head><link rel=icon href=/icon.png sizes=32x32></head><body>" + std::string(20000, 'x') +
               "</body></html>";
      net.site(domain(i), "/", r);
      r.body = png;
      net.site(domain(i), "/icon.png", r);
    }
  }
  // Row order of a list: each domain four times, interleaved.
  std::vector<std::string> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(domain((i * 7) % kDomains));

  std::vector<double> cold, cold_floor, mem, mem_floor, disk, disk_floor, shared, shared_floor;
  size_t requests_cold = 0;
  for (int run = 0; run < runs; ++run) {
    test::TempDir dir;
    auto logos = net.logos(dir.path());
    size_t before = net.total_hits();
    std::atomic<int> found{0};
    auto row = [&](std::shared_ptr<logos::Logos> l) {
      return [&, l](int i) -> Task<void> {
        auto r = co_await logos::sender_logo_task(l, rows[i]);
        if (r && *r) ++found;
      };
    };
    cold.push_back(all_at_once(net.rt, kRows, row(logos)));
    requests_cold = net.total_hits() - before;
    if (found != kRows) std::printf("cold run %d: %d of %d rows found a logo\n", run, found.load(), kRows);

    found = 0;
    mem.push_back(all_at_once(net.rt, kRows, row(logos)));
    auto from_disk = net.logos(dir.path());
    disk.push_back(all_at_once(net.rt, kRows, row(from_disk)));
    if (found != 2 * kRows) std::printf("cached run %d: %d of %d rows found a logo\n", run, found.load(), 2 * kRows);

    // Floors.
    auto bare = net.logos(dir.path() / "floor");
    cold_floor.push_back(all_at_once(net.rt, kDomains, [&](int i) -> Task<void> {
      auto res = co_await bare->resolver();
      if (res) (void)co_await (*res)->txt("default._bimi." + domain(i) + ".");
      net::http::Request r;
      r.url = i % 2 == 0 ? "https://cdn.test/" + std::to_string(i) + ".svg" : "https://" + domain(i) + "/icon.png";
      (void)co_await bare->http()->send(std::move(r));
    }));
    AsyncMutex m;
    std::unordered_map<std::string, std::optional<std::string>> map;
    for (int i = 0; i < kDomains; ++i) map[domain(i)] = logos::data_url("image/png", png);
    mem_floor.push_back(all_at_once(net.rt, kRows, [&](int i) -> Task<void> {
      auto g = co_await m.lock();
      volatile bool hit = map.count(rows[i]) != 0;
      (void)hit;
    }));
    disk_floor.push_back(all_at_once(net.rt, kRows, [&](int i) -> Task<void> {
      auto p = dir.path() / "logos" / (rows[i] + ".url");
      struct stat st {};
      ::stat(p.c_str(), &st);
      (void)platform::read_file(p);
      co_return;
    }));

    // 32 lookups of one domain at once, on a fresh state, against one
    // single lookup of another domain with the same answer.
    auto one = net.logos(dir.path() / "one");
    size_t hits_before = net.hits("cdn.test", "/0.svg");
    shared.push_back(
        all_at_once(net.rt, 32, [&](int) -> Task<void> { (void)co_await logos::sender_logo_task(one, domain(0)); }));
    size_t fetches = net.hits("cdn.test", "/0.svg") - hits_before;
    if (fetches != 1) std::printf("shared run %d: %zu fetches for 32 concurrent lookups\n", run, fetches);
    auto single = net.logos(dir.path() / "single");
    shared_floor.push_back(
        all_at_once(net.rt, 1, [&](int) -> Task<void> { (void)co_await logos::sender_logo_task(single, domain(2)); }));
  }
  std::printf("%d runs; 200 rows from 50 domains; cold run made %zu https requests\n", runs, requests_cold);
  report("cold (empty caches)", cold, cold_floor);
  report("memory cache", mem, mem_floor);
  report("disk cache (new state)", disk, disk_floor);
  report("32 concurrent lookups, 1 domain", shared, shared_floor);
}
