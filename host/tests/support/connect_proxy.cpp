/*
 * A CONNECT proxy on a loopback port the OS chooses, driven by one io_context on its own thread.
 * Each accepted connection runs a coroutine that reads the request head, records its target and
 * then either sends the configured refusal or dials the fixed upstream port. After a dial it
 * answers 200 and starts two one-way relays. `targets_` and `refusal_` are shared with the test's
 * thread under `m_`.
 */
#include "support/connect_proxy.hpp"

#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace qv::test {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Copies chunks until a read or write fails, end of stream included. It then half-closes `to`'s
// sending side, so the peer sees the end while the other direction keeps running. The shared
// pointers keep both sockets alive while either relay runs.
asio::awaitable<void> relay(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  error_code ec;
  char buf[16384];
  for (;;) {
    size_t n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await asio::async_write(*to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  to->shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

ConnectProxy::ConnectProxy(uint16_t upstream_port)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)), upstream_(upstream_port) {
  port_ = acceptor_.local_endpoint().port();
  // The pending accept is queued before the thread starts, so `io_.run()` has work and does not
  // return at once.
  accept_loop();
  thread_ = std::thread([this] { io_.run(); });
}

ConnectProxy::~ConnectProxy() {
  // Stopping first lets `run()` return so the join can finish; handlers still pending are not run.
  io_.stop();
  thread_.join();
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard g(m_);
  return targets_;
}

void ConnectProxy::refuse(std::optional<std::string> head) {
  std::lock_guard g(m_);
  refusal_ = std::move(head);
}

void ConnectProxy::accept_loop() {
  // Each accept re-arms itself at the end; an accept error ends accepting for good.
  acceptor_.async_accept([this](error_code ec, tcp::socket sock) {
    if (ec) return;
    auto client = std::make_shared<tcp::socket>(std::move(sock));
    asio::co_spawn(
        io_,
        [this, client]() -> asio::awaitable<void> {
          error_code ec;
          asio::streambuf buf;
          size_t n =
              co_await asio::async_read_until(*client, buf, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          // `n` reaches the end of the blank line; anything read past it stays in `buf`.
          std::string head(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + n);
          buf.consume(n);
          // Requests other than CONNECT are dropped without an answer.
          if (head.rfind("CONNECT ", 0) != 0) co_return;
          std::optional<std::string> refusal;
          {
            std::lock_guard g(m_);
            // The target is the text between "CONNECT " and the next space. For example, "CONNECT
            // mail.test:993 HTTP/1.1" records "mail.test:993".
            targets_.push_back(head.substr(8, head.find(' ', 8) - 8));
            // Copied under the lock so a later `refuse()` does not race the writes below.
            refusal = refusal_;
          }
          if (refusal) {
            if (!refusal->empty())
              co_await asio::async_write(*client, asio::buffer(*refusal),
                                         asio::redirect_error(asio::use_awaitable, ec));
            client->close(ec);
            co_return;
          }
          auto server = std::make_shared<tcp::socket>(client->get_executor());
          co_await server->async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), upstream_),
                                         asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          const std::string established =
              "HTTP/1.1 200 Connection established\r\nProxy-Agent: quorvane-test-proxy\r\n\r\n";
          co_await asio::async_write(*client, asio::buffer(established), asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          // Bytes the client sent right after the head go upstream first, so none are lost before
          // the relays start.
          if (buf.size() > 0)
            co_await asio::async_write(*server, buf.data(), asio::redirect_error(asio::use_awaitable, ec));
          asio::co_spawn(io_, relay(client, server), asio::detached);
          asio::co_spawn(io_, relay(server, client), asio::detached);
        },
        asio::detached);
    accept_loop();
  });
}

}  // namespace qv::test
