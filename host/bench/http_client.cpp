// Requests per second of the HTTP client against a loopback server that
// answers every request with a small JSON body: sequential, then with many
// requests in flight on one client. Run by hand: bench_http_client [count].
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include "base/runtime/co_spawn.hpp"

#include "net/http/client.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace qv;

// Serves one connection. It reads up to the blank line that ends a request header and gives up
// quietly on any read error. It then writes a fixed answer whose 11-byte length matches
// {"ok":true} and shuts the socket down both ways. Since every answer says Connection: close and
// the socket is closed, each request needs its own connection.
static asio::awaitable<void> serve(tcp::socket s) {
  boost::system::error_code ec;
  asio::streambuf buf;
  co_await asio::async_read_until(s, buf, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  static const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: "
      "close\r\n\r\n{\"ok\":true}";
  co_await asio::async_write(s, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
  s.shutdown(tcp::socket::shutdown_both, ec);
}

// Accepts forever, spawning each connection's serve detached on the acceptor's executor so
// connections overlap. The loop ends only when server_io is stopped.
static asio::awaitable<void> accept_loop(tcp::acceptor& a) {
  for (;;) {
    auto s = co_await a.async_accept(asio::use_awaitable);
    asio::co_spawn(a.get_executor(), serve(std::move(s)), asio::detached);
  }
}

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  asio::io_context server_io;
  // Port 0 lets the system pick a free port; the URL is built from the port actually bound.
  tcp::acceptor acc(server_io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::string url = "http://127.0.0.1:" + std::to_string(acc.local_endpoint().port()) + "/me";
  asio::co_spawn(server_io, accept_loop(acc), asio::detached);
  // The server gets its own thread, apart from the runtime's four threads that drive the client.
  std::thread server([&] { server_io.run(); });

  Runtime rt(4);
  auto client = net::http::Client::create(rt.executor());
  // One pass for each level of concurrency. Every pass sends n requests in total, shared among
  // that many workers.
  for (int inflight : {1, 8, 32}) {
    std::atomic<int> next{0}, ok{0};
    std::promise<void> done;
    std::atomic<int> workers{inflight};
    auto t0 = std::chrono::steady_clock::now();
    for (int w = 0; w < inflight; ++w) {
      asio::co_spawn(
          rt.executor(),
          [&]() -> Task<void> {
            // The shared counter hands out the numbers 0 to n-1 once each, so the workers send
            // exactly n requests between them, whatever their count.
            while (next++ < n) {
              net::http::Request r;
              r.url = url;
              auto res = co_await client->send(std::move(r));
              if (res && res->status == 200) ++ok;
            }
            // The last worker to finish sets the promise that main waits on.
            if (--workers == 0) done.set_value();
          },
          asio::detached);
    }
    done.get_future().wait();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The rate divides all n requests by the time, failed ones included; the ok count is shown
    // beside it.
    std::printf("in flight %2d: %d/%d ok, %.0f requests/s\n", inflight, ok.load(), n, n / secs);
  }
  // Stopping server_io ends the accept loop's run, so the join can return.
  server_io.stop();
  server.join();
}
