// A logged-in, blocking IMAP connection to the test Dovecot, for the floors
// the benchmarks measure against: commands go out as written and the answer
// is read until a marker, with none of the client's own parsing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/dovecot_server.hpp"

namespace qv::test {

class RawImap {
 public:
  explicit RawImap(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    until("\r\n");
    send(std::string("L LOGIN ") + test::DovecotServer::kUser + " " + test::DovecotServer::kPassword + "\r\n",
         "\r\nL OK");
  }
  ~RawImap() { ::close(fd_); }
  // Sends and reads until `end`; answers the bytes read.
  size_t send(const std::string& cmds, const std::string& end) {
    size_t done = 0;
    while (done < cmds.size()) {
      ssize_t n = ::send(fd_, cmds.data() + done, cmds.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      done += static_cast<size_t>(n);
    }
    return until(end);
  }

 private:
  size_t until(const std::string& needle) {
    std::string data = "\r\n";
    std::string buf(1 << 20, '\0');
    size_t searched = 0;
    while (data.find(needle, searched) == std::string::npos) {
      searched = data.size() >= needle.size() ? data.size() - needle.size() + 1 : 0;
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) throw std::runtime_error("recv");
      data.append(buf.data(), static_cast<size_t>(n));
    }
    return data.size();
  }
  int fd_;
};

}  // namespace qv::test
