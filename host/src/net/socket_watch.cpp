#include "net/socket_watch.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace qv::net {

namespace asio = boost::asio;

// One socket the library asked us to watch, and the waits pending on it.
struct SocketWatch::Sock {
  std::unique_ptr<asio::posix::stream_descriptor> sd;
  bool want_read = false, want_write = false;
  bool reading = false, writing = false;
  bool removed = false;
};

SocketWatch::SocketWatch(asio::any_io_executor ex) : ex_(std::move(ex)) {}

SocketWatch::~SocketWatch() { forget_all(); }

void SocketWatch::notify(std::weak_ptr<void> owner, OnReady on_ready) {
  owner_ = std::move(owner);
  on_ready_ = std::move(on_ready);
}

bool SocketWatch::want(int fd, bool read, bool write) {
  if (!read && !write) {
    forget(fd);
    return true;
  }
  auto& s = socks_[fd];
  if (!s) {
    auto fresh = std::make_shared<Sock>();
    boost::system::error_code ec;
    fresh->sd = std::make_unique<asio::posix::stream_descriptor>(ex_);
    fresh->sd->assign(fd, ec);
    if (ec) {
      socks_.erase(fd);
      return false;
    }
    s = std::move(fresh);
  }
  s->want_read = read;
  s->want_write = write;
  arm(fd, s);
  return true;
}

void SocketWatch::forget(int fd) {
  auto it = socks_.find(fd);
  if (it == socks_.end()) return;
  release(*it->second);
  socks_.erase(it);
}

void SocketWatch::forget_all() {
  for (auto& [fd, s] : socks_) release(*s);
  socks_.clear();
}

// The descriptor is the library's: cancel our waits and let go of it.
void SocketWatch::release(Sock& s) {
  s.removed = true;
  if (s.sd) {
    boost::system::error_code ec;
    s.sd->cancel(ec);
    (void)s.sd->release();
    s.sd.reset();
  }
}

void SocketWatch::arm(int fd, const std::shared_ptr<Sock>& s) {
  if (s->removed || !s->sd) return;
  if (s->want_read) wait(fd, s, Ready::read);
  if (s->want_write) wait(fd, s, Ready::write);
}

// One wait for the socket to become ready in one direction (unless one is
// pending already); then the owner is told and the socket armed again. The
// owner may stop watching the socket meanwhile, or the library may reuse its
// number for a new one: the wait goes on with this socket's record only.
void SocketWatch::wait(int fd, const std::shared_ptr<Sock>& s, Ready ready) {
  bool Sock::*pending = ready == Ready::read ? &Sock::reading : &Sock::writing;
  if ((*s).*pending) return;
  (*s).*pending = true;
  using sd = asio::posix::stream_descriptor;
  s->sd->async_wait(ready == Ready::read ? sd::wait_read : sd::wait_write,
                    [this, owner = owner_, fd, s, pending, ready](boost::system::error_code ec) {
                      (*s).*pending = false;
                      // The owner holds this watch: while it is locked, `this` lives.
                      auto alive = owner.lock();
                      if (!alive || ec || s->removed) return;
                      on_ready_(fd, ready);
                      arm(fd, s);
                    });
}

}  // namespace qv::net
