/*
 * Implements the plain TCP and TLS byte streams on Asio sockets. Awaited reads and writes report
 * errors as values instead of throwing. The TCP stream also offers non-blocking reads and writes
 * straight on the descriptor. Closing goes to the TCP socket under both streams, and keep-alive is
 * set and read back through socket options.
 */
#include "net/stream.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace qv::net {

namespace asio = boost::asio;
// Awaiting with this gives an (error, count) tuple instead of an exception.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

void close_socket(tcp::socket& s) {
  error_code ec;
  // Errors are ignored: shutdown may fail on a socket that is already down, and close must still
  // run.
  s.shutdown(tcp::socket::shutdown_both, ec);
  s.close(ec);
}

std::optional<KeepAlive> read_keepalive(const tcp::socket& s) {
  if (!s.is_open()) return std::nullopt;
  // native_handle is not const in Asio, so the const socket is cast to call it.
  int fd = const_cast<tcp::socket&>(s).native_handle();
  auto opt = [fd](int level, int name) {
    int v = 0;
    socklen_t len = sizeof v;
    // A failed getsockopt gives -1.
    if (::getsockopt(fd, level, name, &v, &len) != 0) return -1;
    return v;
  };
  // Gives none unless keep-alive is switched on, so the timing values are only read for an active
  // setting.
  if (opt(SOL_SOCKET, SO_KEEPALIVE) != 1) return std::nullopt;
  return KeepAlive{std::chrono::seconds(opt(IPPROTO_TCP, TCP_KEEPIDLE)),
                   std::chrono::seconds(opt(IPPROTO_TCP, TCP_KEEPINTVL)), opt(IPPROTO_TCP, TCP_KEEPCNT)};
}

}  // namespace

Task<std::pair<error_code, size_t>> TcpStream::read_some(char* data, size_t size) {
  auto [ec, n] = co_await sock_.async_read_some(asio::buffer(data, size), tuple_awaitable);
  co_return std::pair{ec, n};
}

Task<error_code> TcpStream::write_all(std::string_view bytes) {
  // async_write keeps writing until every byte is out or an error occurs; `n` is not needed.
  auto [ec, n] = co_await asio::async_write(sock_, asio::buffer(bytes.data(), bytes.size()), tuple_awaitable);
  co_return ec;
}

// MSG_DONTWAIT makes these two calls non-blocking without touching the
// socket's own mode, which its asynchronous operations rely on.
std::optional<std::pair<error_code, size_t>> TcpStream::try_read_some(char* data, size_t size) {
  if (!sock_.is_open() || size == 0) return std::nullopt;
  ssize_t n = ::recv(sock_.native_handle(), data, size, MSG_DONTWAIT);
  if (n > 0) return std::pair{error_code{}, static_cast<size_t>(n)};
  // recv returning 0 means the peer closed its side, which is reported as eof.
  if (n == 0) return std::pair{error_code(asio::error::eof), size_t{0}};
  // These errors mean no data is ready yet, so the caller must wait through the executor.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
  return std::pair{error_code(errno, boost::system::system_category()), size_t{0}};
}

std::pair<error_code, size_t> TcpStream::try_write_some(std::string_view bytes) {
  if (!sock_.is_open() || bytes.empty()) return {error_code{}, 0};
  // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; it fails with EPIPE instead.
  ssize_t n = ::send(sock_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return {error_code{}, static_cast<size_t>(n)};
  // A full send buffer is reported as (no error, 0), the same as nothing written.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {error_code{}, 0};
  return {error_code(errno, boost::system::system_category()), 0};
}

void TcpStream::close() { close_socket(sock_); }

std::optional<KeepAlive> TcpStream::keepalive() const { return read_keepalive(sock_); }

Task<std::pair<error_code, size_t>> TlsStream::read_some(char* data, size_t size) {
  auto [ec, n] = co_await tls_.async_read_some(asio::buffer(data, size), tuple_awaitable);
  co_return std::pair{ec, n};
}

Task<error_code> TlsStream::write_all(std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(tls_, asio::buffer(bytes.data(), bytes.size()), tuple_awaitable);
  co_return ec;
}

// Closes the TCP socket under the TLS layer directly, so no close_notify is sent.
void TlsStream::close() { close_socket(tls_.next_layer()); }

std::optional<KeepAlive> TlsStream::keepalive() const { return read_keepalive(tls_.next_layer()); }

// Errors of setsockopt are ignored. With the defaults 60/15/4, a silent peer is dropped about 60 +
// 15 × 4 = 120 seconds after the last traffic.
void set_keepalive(tcp::socket& s, const KeepAlive& k) {
  error_code ec;
  s.set_option(tcp::socket::keep_alive(true), ec);
  int fd = s.native_handle();
  // Durations are passed to the kernel as whole seconds in an int.
  int idle = static_cast<int>(k.idle.count()), intvl = static_cast<int>(k.interval.count()), cnt = k.count;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof intvl);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof cnt);
}

}  // namespace qv::net
