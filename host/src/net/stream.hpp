// Byte streams under the mail protocols: plain TCP, TLS over TCP, or bytes
// in memory (tests). One interface so a session can start in plain text and
// continue over TLS (STARTTLS) without caring which it runs on, and so a
// protocol engine can be driven by a script instead of a server.
//
// The stream does not hand out its socket: what a session needs of the
// connection (its strand, closing it, TCP keep-alive) are operations here.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include "base/runtime/runtime.hpp"

namespace qv::net {

using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

// TCP keep-alive, so a half-open connection is noticed by the kernel even
// while nothing is being read.
struct KeepAlive {
  std::chrono::seconds idle{60};
  std::chrono::seconds interval{15};
  int count = 4;
  bool operator==(const KeepAlive&) const = default;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // One read of at most `size` bytes; (error, bytes read). Cancellable
  // through the awaiting coroutine's cancellation slot.
  virtual Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) = 0;
  // Writes all bytes.
  virtual Task<error_code> write_all(std::string_view bytes) = 0;
  // The connection's strand: every operation on the stream, and the timer
  // raced against a read, run there, so a read's completion and its
  // deadline's never run at once on two threads.
  virtual boost::asio::any_io_executor executor() = 0;
  virtual bool is_tls() const = 0;
  // Closes the connection at once (no TLS close_notify, no LOGOUT).
  virtual void close() = 0;
  // TCP keep-alive as the kernel holds it for this connection; none for a
  // stream without a socket.
  virtual std::optional<KeepAlive> keepalive() const { return std::nullopt; }
  // Reads only bytes already received, never waiting: (error, bytes read)
  // when there were bytes or an end or error to report, none when a read
  // would have to wait. A reader taking a large response as it streams in
  // then goes through the executor (and a read timer) only when it must
  // wait. Must not be called while a read is in progress. Streams that
  // cannot tell without waiting answer none.
  virtual std::optional<std::pair<error_code, size_t>> try_read_some(char*, size_t) { return std::nullopt; }
  // Writes what goes out without waiting: (error, bytes written), possibly
  // (no error, 0). Must not be called while a write is in progress.
  virtual std::pair<error_code, size_t> try_write_some(std::string_view) { return {error_code{}, 0}; }
};

class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(tcp::socket s) : sock_(std::move(s)) {}
  Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) override;
  Task<error_code> write_all(std::string_view bytes) override;
  boost::asio::any_io_executor executor() override { return sock_.get_executor(); }
  bool is_tls() const override { return false; }
  void close() override;
  std::optional<KeepAlive> keepalive() const override;
  std::optional<std::pair<error_code, size_t>> try_read_some(char* data, size_t size) override;
  std::pair<error_code, size_t> try_write_some(std::string_view bytes) override;
  // Hands the socket over (STARTTLS takeover); this stream is unusable after.
  tcp::socket release() { return std::move(sock_); }

 private:
  tcp::socket sock_;
};

// A TLS stream keeps the defaults (every read and write waits through the
// executor): its engine may have to write while it reads (a key update the
// server asks for), and a write cut short by a full socket would lose those
// bytes.
class TlsStream final : public ByteStream {
 public:
  TlsStream(tcp::socket s, boost::asio::ssl::context& ctx) : tls_(std::move(s), ctx) {}
  Task<std::pair<error_code, size_t>> read_some(char* data, size_t size) override;
  Task<error_code> write_all(std::string_view bytes) override;
  boost::asio::any_io_executor executor() override { return tls_.get_executor(); }
  bool is_tls() const override { return true; }
  void close() override;
  std::optional<KeepAlive> keepalive() const override;
  boost::asio::ssl::stream<tcp::socket>& tls() { return tls_; }

 private:
  boost::asio::ssl::stream<tcp::socket> tls_;
};

void set_keepalive(tcp::socket& s, const KeepAlive& k);

}  // namespace qv::net
