// Byte streams under the mail protocols: plain TCP, or TLS over TCP. One
// interface so a session can start in plain text and continue over TLS
// (STARTTLS) without caring which it runs on.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include "base/runtime/runtime.hpp"

namespace qv::net {

using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // One read of at most `size` bytes; (error, bytes read).
  virtual Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) = 0;
  // Writes all bytes.
  virtual Task<error_code> write_all(std::string_view bytes) = 0;
  // The TCP socket underneath (for cancellation, shutdown and options).
  virtual tcp::socket& socket() = 0;
  virtual bool is_tls() const = 0;
  // Closes the connection at once (no TLS close_notify, no LOGOUT).
  void close() {
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
  }
};

class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(tcp::socket s) : sock_(std::move(s)) {}
  Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) override;
  Task<error_code> write_all(std::string_view bytes) override;
  tcp::socket& socket() override { return sock_; }
  bool is_tls() const override { return false; }
  // Hands the socket over (STARTTLS takeover); this stream is unusable after.
  tcp::socket release() { return std::move(sock_); }

 private:
  tcp::socket sock_;
};

class TlsStream final : public ByteStream {
 public:
  TlsStream(tcp::socket s, boost::asio::ssl::context& ctx) : tls_(std::move(s), ctx) {}
  Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) override;
  Task<error_code> write_all(std::string_view bytes) override;
  tcp::socket& socket() override { return tls_.next_layer(); }
  bool is_tls() const override { return true; }
  boost::asio::ssl::stream<tcp::socket>& tls() { return tls_; }

 private:
  boost::asio::ssl::stream<tcp::socket> tls_;
};

// TCP keep-alive, so a half-open connection is noticed by the kernel even
// while nothing is being read.
struct KeepAlive {
  std::chrono::seconds idle{60};
  std::chrono::seconds interval{15};
  int count = 4;
};
void set_keepalive(tcp::socket& s, const KeepAlive& k);

}  // namespace qv::net
