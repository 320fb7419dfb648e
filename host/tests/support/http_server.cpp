/*
 * Runs a loopback HTTP/1.1 server on its own thread. The constructor binds a free port, starts the
 * accept chain and runs the io_context, and each accepted socket gets a serve coroutine. serve
 * parses each request's head and body and hands the request to answer(), which records it and
 * picks the newest matching route or the fallback under the mutex. serve then writes the reply
 * with whatever delay, stall, trickle or abort the reply asks for. Keep-alive and slow-read
 * settings are copied at accept time, so changes reach only later connections.
 */
#include "support/http_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include "base/runtime/co_spawn.hpp"

#include "base/util/text.hpp"
#include "net/http/client.hpp"
#include "oauth/redirect.hpp"

namespace qv::test {
namespace asio = boost::asio;
// The segment size a slow reader's connections are offered.
constexpr int kSlowSegment = 1024;
using asio::ip::tcp;
using boost::system::error_code;

// Scans in arrival order, so when a name repeats the first one wins; names compare without regard
// to ASCII case.
std::string HttpRequest::header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (text::iequals_ascii(k, name)) return v;
  return {};
}

std::vector<std::pair<std::string, std::string>> HttpRequest::form() const { return oauth::form_urldecode(body); }

// Fields are applied in order, so a later duplicate overwrites an earlier one, e.g. a=1&a=2 gives
// a -> 2.
std::map<std::string, std::string> HttpRequest::form_map() const {
  std::map<std::string, std::string> m;
  for (auto& [k, v] : form()) m[k] = v;
  return m;
}

// Port 0 lets the kernel pick a free port. It is read back before the io thread starts, so port()
// and base_url() are valid once construction returns.
HttpServer::HttpServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
  port_ = acceptor_.local_endpoint().port();
  accept_loop();
  thread_ = std::thread([this] { io_.run(); });
}

// The join must follow the stop, so that no handler on the io thread is still running while
// members are destroyed.
HttpServer::~HttpServer() {
  io_.stop();
  thread_.join();
}

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::route(std::string method, std::string path, Handler h) {
  std::lock_guard g(m_);
  routes_.emplace_back(std::move(method), std::move(path), std::move(h));
}

void HttpServer::route(std::string method, std::string path, HttpReply fixed) {
  // The reply is copied into the handler and copied again on every call, so every matching request
  // gets the same answer, including its done callback.
  route(std::move(method), std::move(path), [fixed](const HttpRequest&) { return fixed; });
}

void HttpServer::fallback(Handler h) {
  std::lock_guard g(m_);
  fallback_ = std::move(h);
}

void HttpServer::keep_alive(bool on) {
  std::lock_guard g(m_);
  keep_alive_ = on;
}

void HttpServer::read_slowly(size_t chunk, std::chrono::milliseconds gap) {
  {
    std::lock_guard g(m_);
    read_chunk_ = chunk;
    read_gap_ = gap;
  }
  // Connections accepted from now on inherit both: a window of a few
  // kilobytes and small segments, so that little of a body can wait in
  // the kernel's buffers on either side while the server is not reading.
  error_code ec;
  // Options set on the listener are inherited by sockets accepted later. Errors from both calls
  // are swallowed, which leaves the default sizes in place.
  acceptor_.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(chunk)), ec);
  ::setsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &kSlowSegment, sizeof kSlowSegment);
}

size_t HttpServer::connections() const {
  std::lock_guard g(m_);
  return connections_;
}

// Returns a copy, so a caller can inspect it while connections keep appending.
std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard g(m_);
  return requests_;
}

// Compares the path only: the method and query are ignored.
size_t HttpServer::count(std::string_view path) const {
  std::lock_guard g(m_);
  size_t n = 0;
  for (auto& r : requests_) n += r.path == path;
  return n;
}

// Every request is recorded, even one answered 404. Routes are scanned newest first, so a later
// route for the same method and path shadows an earlier one. The handler is copied out and called
// after the lock is released, so a handler may itself call route, requests or count without
// deadlocking.
HttpReply HttpServer::answer(const HttpRequest& req) {
  Handler h;
  {
    std::lock_guard g(m_);
    requests_.push_back(req);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (std::get<0>(*it) == req.method && std::get<1>(*it) == req.path) {
        h = std::get<2>(*it);
        break;
      }
    }
    if (!h) h = fallback_;
  }
  if (!h) return HttpReply::text(404, "not found");
  return h(req);
}

namespace {
// Snapshot of the server's settings, taken once per connection when it is accepted.
struct Pace {
  bool keep_alive = false;
  size_t chunk = 0;  // body bytes per read; 0: as they come
  std::chrono::milliseconds gap{0};
};

// Serves one request per loop pass. Any read error, including the client closing, ends the
// coroutine without a reply.
asio::awaitable<void> serve(tcp::socket sock, std::function<HttpReply(const HttpRequest&)> answer, Pace pace) {
  error_code ec;
  asio::streambuf buf;
  for (;;) {
    size_t head_len =
        co_await asio::async_read_until(sock, buf, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    std::string head(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + head_len);
    buf.consume(head_len);
    HttpRequest req;
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    // The target lies between the first and last space, e.g. "GET /a?b=1 HTTP/1.1" gives method
    // GET, target /a?b=1, path /a and query b=1.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    size_t pos = line_end + 2;
    size_t content_length = 0;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      // The empty line before the head's final CRLF ends the scan.
      if (e == pos || e == std::string::npos) break;
      std::string h = head.substr(pos, e - pos);
      auto colon = h.find(':');
      if (colon != std::string::npos) {
        std::string v = h.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        req.headers.emplace_back(h.substr(0, colon), v);
        // A body is read only as far as Content-Length says; without that header the body is
        // empty.
        if (text::iequals_ascii(h.substr(0, colon), "content-length")) content_length = std::stoul(v);
      }
      pos = e + 2;
    }
    // Body bytes that arrived with the head are used first, and only the rest is read from the
    // socket. Bytes beyond content_length stay in buf as the start of the next request.
    const size_t buffered = std::min(buf.size(), content_length);
    req.body.assign(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + buffered);
    buf.consume(buffered);
    asio::steady_timer pacer(co_await asio::this_coro::executor);
    while (req.body.size() < content_length) {
      size_t want = content_length - req.body.size();
      // With read_slowly set, each read first waits `gap` and asks for at most `chunk` bytes, e.g.
      // a 10000-byte body with chunk 4096 is read as 4096, 4096 and 1808.
      if (pace.chunk > 0) {
        want = std::min(want, pace.chunk);
        pacer.expires_after(pace.gap);
        co_await pacer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      std::string piece(want, '\0');
      size_t n = co_await asio::async_read(sock, asio::buffer(piece), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      req.body.append(piece, 0, n);
    }

    // The handler runs on the single io thread, so a handler that blocks stalls every connection.
    HttpReply reply = answer(req);
    // The guard calls reply.done when this pass's scope ends, whether by co_return, break or the
    // loop going on. So done runs after the answer was written, dropped, reset or abandoned.
    struct Done {
      std::function<void()> f;
      ~Done() {
        if (f) f();
      }
    } done{reply.done};
    auto ex = co_await asio::this_coro::executor;
    if (reply.delay.count() > 0 || reply.hang) {
      asio::steady_timer t(ex);
      t.expires_after(reply.hang ? std::chrono::hours(1) : reply.delay);
      co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // A hung reply never writes anything; the socket closes only when the coroutine ends after
      // the hour.
      if (reply.hang) co_return;
    }
    if (reply.drop) co_return;
    if (reply.reset) {
      // Lingering with a zero timeout makes close send RST instead of an orderly FIN.
      sock.set_option(asio::socket_base::linger(true, 0), ec);
      sock.close(ec);
      co_return;
    }
    // A raw reply goes out exactly as given, with no Content-Length or Connection header added,
    // and the connection ends after it.
    std::string out = reply.raw;
    std::string body;
    if (out.empty()) {
      out = "HTTP/1.1 " + net::http::status_text(reply.status) + "\r\n";
      for (auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += pace.keep_alive ? "\r\n" : "Connection: close\r\n\r\n";
      body = reply.body;
    }
    asio::steady_timer t(ex);
    // Only the status line goes out at first. The filler fields follow, one every gap, ahead of
    // the real header fields, e.g. head_trickle 3 with a 100 ms gap sends X-Wait: 0, 1 and 2 over
    // about 300 ms.
    if (reply.head_trickle > 0 && reply.raw.empty()) {
      const size_t status_end = out.find("\r\n") + 2;
      co_await asio::async_write(sock, asio::buffer(out.data(), status_end),
                                 asio::redirect_error(asio::use_awaitable, ec));
      for (size_t i = 0; !ec && i < reply.head_trickle; ++i) {
        t.expires_after(reply.gap);
        co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        const std::string field = "X-Wait: " + std::to_string(i) + "\r\n";
        co_await asio::async_write(sock, asio::buffer(field), asio::redirect_error(asio::use_awaitable, ec));
      }
      if (ec) co_return;
      out.erase(0, status_end);
    }
    // A paced body goes out after the head in separate writes; otherwise head and body go out in
    // one write.
    const bool paced = reply.chunk > 0 || reply.stall_at != std::string::npos;
    if (!paced) out += body;
    co_await asio::async_write(sock, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
    if (paced) {
      // With stall_at set but chunk 0, the whole body is one piece, cut short at stall_at. E.g. a
      // 100-byte body with stall_at 40 writes 40 bytes and then waits an hour.
      const size_t piece = reply.chunk > 0 ? reply.chunk : body.size();
      for (size_t at = 0; !ec && at < body.size();) {
        if (at >= reply.stall_at) {
          t.expires_after(std::chrono::hours(1));
          co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
          co_return;
        }
        // There is no wait before the first piece, so it follows the head at once.
        if (at > 0 && reply.gap.count() > 0) {
          t.expires_after(reply.gap);
          co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        size_t n = std::min({piece, body.size() - at, reply.stall_at - at});
        co_await asio::async_write(sock, asio::buffer(body.data() + at, n),
                                   asio::redirect_error(asio::use_awaitable, ec));
        at += n;
      }
    }
    if (ec || !pace.keep_alive || !reply.raw.empty()) break;
  }
  sock.shutdown(tcp::socket::shutdown_both, ec);
}
}  // namespace

// Each accept re-arms itself, and an accept error ends the chain. The connection count and the
// settings snapshot are taken together under the mutex.
void HttpServer::accept_loop() {
  acceptor_.async_accept([this](error_code ec, tcp::socket sock) {
    if (ec) return;
    Pace pace;
    {
      std::lock_guard g(m_);
      ++connections_;
      pace = Pace{keep_alive_, read_chunk_, read_gap_};
    }
    asio::co_spawn(io_,
                   serve(
                       std::move(sock), [this](const HttpRequest& r) { return answer(r); }, pace),
                   asio::detached);
    accept_loop();
  });
}

}  // namespace qv::test
