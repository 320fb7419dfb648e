// A tiny HTTPS proxy for tests: it answers CONNECT with "200 Connection
// established" (and a header field of its own) and then relays bytes both
// ways between the client and 127.0.0.1:{upstream}, whatever host the
// CONNECT names. Every CONNECT target is recorded.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace qv::test {

class ConnectProxy {
 public:
  explicit ConnectProxy(uint16_t upstream_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}", as a proxy variable names it.
  std::string url() const;
  // "host:port" of every CONNECT, in arrival order.
  std::vector<std::string> targets() const;
  // From now on every CONNECT is refused: answered with `head` (a status
  // line and fields, "\r\n\r\n" included) and closed, or only closed when
  // `head` is empty. std::nullopt: tunnels are opened again.
  void refuse(std::optional<std::string> head);

 private:
  void accept_loop();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t upstream_;
  uint16_t port_ = 0;
  mutable std::mutex m_;
  std::vector<std::string> targets_;
  std::optional<std::string> refusal_;
  std::thread thread_;
};

}  // namespace qv::test
