#include "support/tls_front.hpp"

#include <memory>

#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include "base/runtime/co_spawn.hpp"

namespace qv::test {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using TlsStream = asio::ssl::stream<tcp::socket>;

namespace {

template <class From, class To>
asio::awaitable<void> pump(From& from, To& to, std::shared_ptr<bool> closed) {
  char buf[16384];
  error_code ec;
  for (;;) {
    size_t n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || *closed) break;
    co_await asio::async_write(to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  *closed = true;
}

asio::awaitable<void> relay(std::shared_ptr<TlsStream> tls, uint16_t upstream) {
  error_code ec;
  co_await tls->async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  auto plain = std::make_shared<tcp::socket>(tls->get_executor());
  co_await plain->async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), upstream),
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  plain->set_option(tcp::no_delay(true), ec);
  auto closed = std::make_shared<bool>(false);
  auto ex = tls->get_executor();
  // The server side ends first (it closes after each answer): then the TLS
  // side is shut down so the client sees the end of the body.
  asio::co_spawn(
      ex, [tls, plain, closed]() -> asio::awaitable<void> { co_await pump(*tls, *plain, closed); }, asio::detached);
  co_await pump(*plain, *tls, closed);
  // Stop the other direction's read before the TLS close, which reads too.
  tls->lowest_layer().cancel(ec);
  co_await asio::post(ex, asio::use_awaitable);
  co_await tls->async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
  tls->lowest_layer().close(ec);
  plain->close(ec);
}

}  // namespace

TlsFront::TlsFront(uint16_t upstream_port, const std::filesystem::path& chain, const std::filesystem::path& key)
    : ctx_(asio::ssl::context::tls_server),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)),
      upstream_(upstream_port) {
  ctx_.use_certificate_chain_file(chain.string());
  ctx_.use_private_key_file(key.string(), asio::ssl::context::pem);
  port_ = acceptor_.local_endpoint().port();
  accept_loop();
  thread_ = std::thread([this] { io_.run(); });
}

TlsFront::~TlsFront() {
  io_.stop();
  thread_.join();
}

void TlsFront::accept_loop() {
  acceptor_.async_accept([this](error_code ec, tcp::socket sock) {
    if (ec) return;
    // Small TLS records written back to back would otherwise wait for the
    // peer's delayed ACK (about 40 ms each time).
    sock.set_option(tcp::no_delay(true), ec);
    auto tls = std::make_shared<TlsStream>(std::move(sock), ctx_);
    asio::co_spawn(io_, relay(tls, upstream_), asio::detached);
    accept_loop();
  });
}

}  // namespace qv::test
