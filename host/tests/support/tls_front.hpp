// A TLS front for the plain test HTTP server: accepts TLS connections on
// 127.0.0.1 with a given certificate and relays the decrypted bytes to an
// upstream port on 127.0.0.1, and back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace qv::test {

class TlsFront {
 public:
  TlsFront(uint16_t upstream_port, const std::filesystem::path& chain, const std::filesystem::path& key);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  uint16_t port() const { return port_; }

 private:
  void accept_loop();

  boost::asio::io_context io_;
  boost::asio::ssl::context ctx_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t upstream_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace qv::test
