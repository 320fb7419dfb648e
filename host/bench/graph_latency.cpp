// Microsoft Graph under network latency: the local Graph server waits 20 ms
// before every answer. Measured, median of N runs each:
//   - a message page (50 rows) through the provider, beside one bare GET of
//     the same page with the HTTP client (the floor: one round trip);
//   - one message fetch through the provider, beside one bare GET of the
//     message (the floor);
//   - 16 message fetches started at once: the account's four permits let four
//     requests run together, so the floor is ceil(16 / 4) bare round trips;
//     the highest number of requests the server saw in flight is printed too.
// Run by hand: bench_graph_latency [runs] [latency-ms].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/runtime/join.hpp"
#include "providers/graph/messages.hpp"
#include "support/fixed_tokens.hpp"
#include "support/graph_server.hpp"
#include "support/test_app.hpp"

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s failed: %s\n", what, why.c_str());
  std::exit(1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double time_ms(const std::function<void()>& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const char* what, const std::vector<double>& measured, const std::vector<double>& floor) {
  double m = median(measured), f = median(floor);
  std::printf("%-34s median %7.1f ms   floor %7.1f ms   ratio %.2f   (%zu runs)\n", what, m, f, m / f, measured.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  const int latency_ms = argc > 2 ? std::atoi(argv[2]) : 20;

  Runtime rt{4};
  test::GraphServer server;
  server.accept_token("token-a");
  server.add_folder({"inbox-id", "Inbox", "", "inbox"});
  for (int i = 0; i < 60; ++i) {
    test::GraphServer::Message m;
    m.id = "m" + std::to_string(i);
    m.folder_id = "inbox-id";
    m.record = {{"subject", "Message " + std::to_string(i)},
                {"receivedDateTime", "2024-05-01T08:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z"},
                {"from", {{"emailAddress", {{"name", "Ann"}, {"address", "ann@example.com"}}}}},
                {"body", {{"contentType", "html"}, {"content", "<p>" + std::string(4000, 'x') + "</p>"}}}};
    m.mime = "Subject: " + m.id + "\r\n\r\nbody\r\n";
    server.add_message(std::move(m));
  }
  server.set_delay(std::chrono::milliseconds(latency_ms));

  auto provider = std::make_shared<providers::GraphProvider>();
  provider->settings.base = server.base_url();
  provider->settings.timing.silence = std::chrono::seconds(30);
  provider->tokens = std::make_shared<test::FixedTokens>("token-a");
  auto client = net::http::Client::create(rt.executor());

  // The floor: the same requests the provider sent, replayed by the bare
  // HTTP client in the same order.
  const std::string origin = server.base_url().substr(0, server.base_url().rfind("/v1.0"));
  auto targets_since = [&](size_t from) {
    std::vector<std::string> out;
    auto log = server.log();
    for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].request.target);
    return out;
  };
  auto replay = [client, origin](std::vector<std::string> targets) -> Task<void> {
    for (const auto& t : targets) {
      net::http::Request r;
      r.url = origin + t;
      r.headers = {{"Authorization", "Bearer token-a"}};
      auto resp = co_await client->send(std::move(r));
      if (!resp || !resp->success()) fail("bare request", t);
    }
  };

  // Warm-up: connections, the first token.
  (void)test::run_task(rt, providers::graph_list_messages(*provider, "inbox-id", 0, 50));

  std::vector<double> page, page_floor, fetch, fetch_floor, many, many_floor;
  size_t page_requests = 0, fetch_requests = 0;
  size_t max_in_flight = 0;
  for (int r = 0; r < runs; ++r) {
    size_t before = server.log().size();
    page.push_back(time_ms([&] {
      auto p = test::run_task(rt, providers::graph_list_messages(*provider, "inbox-id", 0, 50));
      if (!p || p->messages.size() != 50) fail("message page", p ? "short page" : p.error().display());
    }));
    auto page_targets = targets_since(before);
    page_requests = page_targets.size();
    page_floor.push_back(time_ms([&] { test::run_task(rt, replay(page_targets)); }));

    before = server.log().size();
    fetch.push_back(time_ms([&] {
      auto d = test::run_task(rt, providers::graph_get_message(*provider, "inbox-id", "m" + std::to_string(r)));
      if (!d) fail("message fetch", d.error().display());
    }));
    auto fetch_targets = targets_since(before);
    fetch_requests = fetch_targets.size();
    fetch_floor.push_back(time_ms([&] { test::run_task(rt, replay(fetch_targets)); }));

    before = server.log().size();
    many.push_back(time_ms([&] {
      test::run_task(rt, [&]() -> Task<void> {
        // The tasks start when awaited: the ids they refer to must outlive this loop.
        static const std::string folder = "inbox-id";
        std::vector<std::string> ids;
        for (int i = 0; i < 16; ++i) ids.push_back("m" + std::to_string(20 + i));
        std::vector<Task<Result<mail::MessageDetail>>> all;
        for (const auto& id : ids) all.push_back(providers::graph_get_message(*provider, folder, id));
        auto results = co_await providers::run_all(std::move(all));
        for (auto& d : results)
          if (!d) fail("concurrent fetch", d.error().display());
      }());
    }));
    max_in_flight = std::max(max_in_flight, server.max_in_flight("token-a"));
    // Floor: the same requests, four bare clients' worth at a time (four
    // workers, each replaying every fourth fetch's requests in turn).
    auto many_targets = targets_since(before);
    many_floor.push_back(time_ms([&] {
      test::run_task(rt, [&]() -> Task<void> {
        std::vector<Task<Result<bool>>> workers;
        for (size_t w = 0; w < 4; ++w) {
          std::vector<std::string> share;
          for (size_t i = w; i < many_targets.size(); i += 4) share.push_back(many_targets[i]);
          workers.push_back([](Task<void> t) -> Task<Result<bool>> {
            co_await std::move(t);
            co_return true;
          }(replay(std::move(share))));
        }
        (void)co_await providers::run_all(std::move(workers));
      }());
    }));
  }

  std::printf("Graph with %d ms latency per request\n", latency_ms);
  report("message page (50 rows)", page, page_floor);
  std::printf("    %zu request(s) per page\n", page_requests);
  report("message fetch", fetch, fetch_floor);
  std::printf("    %zu request(s) per fetch\n", fetch_requests);
  report("16 concurrent fetches", many, many_floor);
  double per_latency = 16.0 * double(fetch_requests) / (median(many) / latency_ms);
  std::printf("    %.2f requests per latency period (4 permits: at most 4.00); most in flight: %zu\n", per_latency,
              max_in_flight);
  return 0;
}
