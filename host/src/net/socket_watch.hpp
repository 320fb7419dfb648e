// Watches on Asio the sockets a C library opens and closes itself (libcurl's
// multi-socket interface, c-ares): the library says which directions it
// waits for, Asio waits, and the owner is told when a socket is ready, then
// the wait is armed again while the library still wants it. The library
// owns every descriptor: when it stops watching one, the descriptor is
// released from Asio, never closed by it.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

namespace qv::net {

class SocketWatch {
 public:
  enum class Ready { read, write };
  // Runs on the watch's executor (the owner's strand).
  using OnReady = std::function<void(int fd, Ready ready)>;

  // `ex` is the owner's strand: every wait completes there, and the owner
  // calls in only from there.
  explicit SocketWatch(boost::asio::any_io_executor ex);
  // Releases every socket still watched.
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // Who is told. `owner` holds this watch and is locked around each call of
  // `on_ready`: a wait that completes once the owner is gone does nothing.
  void notify(std::weak_ptr<void> owner, OnReady on_ready);

  // Watches `fd` in the directions given (none is `forget`). False when
  // Asio cannot take the descriptor; it is then not watched.
  bool want(int fd, bool read, bool write);
  // Stops watching `fd` and releases it from Asio without closing it.
  void forget(int fd);
  // Forgets every socket (the owner's teardown, before the library closes them).
  void forget_all();

 private:
  struct Sock;
  void arm(int fd, const std::shared_ptr<Sock>& s);
  void wait(int fd, const std::shared_ptr<Sock>& s, Ready ready);
  static void release(Sock& s);

  boost::asio::any_io_executor ex_;
  std::weak_ptr<void> owner_;
  OnReady on_ready_;
  std::map<int, std::shared_ptr<Sock>> socks_;
};

}  // namespace qv::net
