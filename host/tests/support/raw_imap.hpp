// A logged-in, blocking IMAP connection to the test Dovecot, for the floors
// the benchmarks measure against: commands go out as written and the answer
// is read until a marker, with none of the client's own parsing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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

// The benchmarks' mailbox: `count` messages made by `make(i)` in "Bench",
// appended in pipelined batches of 500, the single message `big` in "Big",
// and `folders` empty folders "Folder 0", "Folder 1", ….
inline void seed_bench_mailbox(uint16_t port, int count, const std::function<std::string(int)>& make,
                               const std::string& big, int folders) {
  RawImap raw(port);
  raw.send("C1 CREATE Bench\r\nC2 CREATE Big\r\n", "\r\nC2 ");
  for (int start = 0; start < count; start += 500) {
    int end = std::min(start + 500, count);
    std::string cmds;
    for (int i = start; i < end; ++i) {
      std::string m = make(i);
      cmds += "A" + std::to_string(i) + " APPEND Bench {" + std::to_string(m.size()) + "+}\r\n" + m + "\r\n";
    }
    raw.send(cmds, "\r\nA" + std::to_string(end - 1) + " ");
  }
  raw.send("B APPEND Big {" + std::to_string(big.size()) + "+}\r\n" + big + "\r\n", "\r\nB ");
  std::string cmds;
  for (int i = 0; i < folders; ++i)
    cmds += "F" + std::to_string(i) + " CREATE \"Folder " + std::to_string(i) + "\"\r\n";
  if (folders > 0) raw.send(cmds, "\r\nF" + std::to_string(folders - 1) + " ");
}

}  // namespace qv::test
