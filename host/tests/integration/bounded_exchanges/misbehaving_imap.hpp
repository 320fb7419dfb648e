// A small IMAP server on loopback that logs anyone in and answers the usual
// commands plainly, but misbehaves at one command: it trickles an endless
// line, drips message after message, floods untagged lines, reads a
// command's literal slowly, drops the connection, garbles the tagged reply,
// or (for IDLE) refuses, ends or answers the IDLE at once. It counts every
// command it reads by name, so a test can tell how often a request reached
// it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class MisbehavingImap {
 public:
  enum class Fault {
    Trickle,     // "* OK " and then one byte every 100 ms, never a line end
    Drop,        // closes the connection after reading the command
    Garble,      // a tagged OK that cannot be parsed
    RefuseIdle,  // "+", then at once a tagged NO
    EndIdle,     // "+", then at once a tagged OK
    Refuse,      // a tagged NO
    Drip,        // a 64 KiB message every 250 ms, never a tagged reply
    Flood,       // untagged lines as fast as they are read, never a tagged reply
    Gush,        // 64 KiB messages as fast as they are read, never a tagged reply
    SlowRead,    // the command's literal read 256 KiB at a time, 200 ms apart
    IdleExists,  // "+", then at once the EXISTS count it already gave
    IdleNo,      // "+", then at once an untagged NO
    IdleRecent,  // "+", then at once "* 0 RECENT"
  };
  struct Rule {
    std::string command;  // upper case, as sent after the tag ("UID STORE")
    Fault fault;
  };

  explicit MisbehavingImap(std::vector<Rule> rules) : rules_(std::move(rules)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer, so that a slow reader's pace reaches the
    // client instead of being absorbed by the kernel.
    const int rcvbuf = 64 * 1024;
    (void)::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~MisbehavingImap() { stop(); }
  // Closes every connection and stops listening.
  void stop() {
    if (stop_.exchange(true)) return;
    acceptor_.join();
    for (auto& t : sessions_) t.join();
    ::close(listen_fd_);
  }
  MisbehavingImap(const MisbehavingImap&) = delete;
  MisbehavingImap& operator=(const MisbehavingImap&) = delete;

  uint16_t port() const { return port_; }
  // Commands of this name read so far.
  int count(const std::string& command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(command);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  static constexpr const char* kCaps = "IMAP4rev1 LITERAL+ IDLE UIDPLUS";
  static constexpr size_t kSlowPiece = 256 * 1024;

  void accept_loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd >= 0) sessions_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Waits for readable bytes; false when stopped or the peer is gone.
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  bool read_more(int fd, std::string& in) {
    if (!wait_readable(fd)) return false;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    return true;
  }
  static void say(int fd, const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // Waits `ms`; false when the client closed its end meanwhile.
  static bool connected(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  // Reads one command line, literals included (LITERAL+ or synchronising);
  // with SlowRead, a literal is taken in pieces with a pause between them.
  bool read_command(int fd, std::string& in, std::string& line) {
    const bool slow =
        std::any_of(rules_.begin(), rules_.end(), [](const Rule& r) { return r.fault == Fault::SlowRead; });
    line.clear();
    while (true) {
      size_t end;
      while ((end = in.find("\r\n")) == std::string::npos)
        if (!read_more(fd, in)) return false;
      std::string part = in.substr(0, end);
      in.erase(0, end + 2);
      line += part;
      if (part.empty() || part.back() != '}') return true;
      size_t open = part.rfind('{');
      if (open == std::string::npos) return true;
      const bool plus = part[part.size() - 2] == '+';
      size_t size = std::stoul(part.substr(open + 1));
      if (!plus) say(fd, "+ go on\r\n");
      for (size_t piece_end = kSlowPiece; in.size() < size;) {
        if (!read_more(fd, in)) return false;
        if (slow && in.size() >= piece_end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          piece_end = in.size() + kSlowPiece;
        }
      }
      remember_message_id(in.substr(0, size));
      in.erase(0, size);
    }
  }

  // The Message-ID line of an appended message, so that a lookup of a
  // message whose APPEND answer was lost finds it by its header.
  void remember_message_id(const std::string& literal) {
    const size_t at = literal.find("Message-ID:");
    if (at == std::string::npos) return;
    const size_t end = literal.find("\r\n", at);
    std::lock_guard<std::mutex> lock(mutex_);
    message_id_line_ = literal.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  void serve(int fd) {
    say(fd, std::string("* OK [CAPABILITY ") + kCaps + "] ready\r\n");
    std::string in, line;
    bool appended = false;
    while (read_command(fd, in, line)) {
      const size_t sp = line.find(' ');
      const std::string tag = line.substr(0, sp);
      std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
      std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::toupper(c); });
      std::string name = rest.substr(0, rest.find(' '));
      if (name == "UID") name = rest.substr(0, rest.find(' ', 4));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[name];
      }
      const Rule* rule = nullptr;
      for (const auto& r : rules_)
        if (r.command == name) rule = &r;
      if (name == "APPEND") appended = true;
      if (rule) {
        switch (rule->fault) {
          case Fault::Trickle:
            say(fd, "* OK ");
            while (!stop_) {
              pollfd p{fd, POLLIN, 0};
              // The client gave up when its end closes.
              if (::poll(&p, 1, 100) > 0) {
                char c;
                if (::recv(fd, &c, 1, 0) <= 0) break;
              }
              say(fd, "x");
            }
            ::close(fd);
            return;
          case Fault::Drip: {
            const std::string message = "* 1 FETCH (UID 1 BODY[] {65536}\r\n" + std::string(65536, 'x') + ")\r\n";
            while (!stop_ && connected(fd, 250)) say(fd, message);
            ::close(fd);
            return;
          }
          case Fault::Flood:
          case Fault::Gush: {
            std::string lines;
            while (lines.size() < 65536)
              lines += rule->fault == Fault::Flood
                           ? std::string("* 2 EXISTS\r\n")
                           : "* 1 FETCH (UID 1 BODY[] {65536}\r\n" + std::string(65536, 'x') + ")\r\n";
            while (!stop_) {
              pollfd p{fd, POLLOUT, 0};
              if (::poll(&p, 1, 50) <= 0) continue;
              if (::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
            }
            ::close(fd);
            return;
          }
          case Fault::IdleExists:
          case Fault::IdleNo:
          case Fault::IdleRecent: {
            const char* news = rule->fault == Fault::IdleExists ? "* 2 EXISTS"
                               : rule->fault == Fault::IdleNo   ? "* NO [ALERT] something happened"
                                                                : "* 0 RECENT";
            say(fd, "+ idling\r\n" + std::string(news) + "\r\n");
            if (!read_command(fd, in, line)) {  // DONE
              ::close(fd);
              return;
            }
            say(fd, tag + " OK IDLE done\r\n");
            continue;
          }
          case Fault::SlowRead:
            break;  // the literal was read slowly; answered as usual
          case Fault::Drop:
            ::close(fd);
            return;
          case Fault::Garble:
            say(fd, tag + " OK [APPENDUID 1 \x01\r\n");
            continue;
          case Fault::RefuseIdle:
            say(fd, "+ idling\r\n" + tag + " NO [LIMIT] too many IDLE sessions\r\n");
            continue;
          case Fault::EndIdle:
            say(fd, "+ idling\r\n" + tag + " OK IDLE done\r\n");
            continue;
          case Fault::Refuse:
            say(fd, tag + " NO not here\r\n");
            continue;
        }
      }
      if (name == "LOGIN") {
        say(fd, tag + " OK [CAPABILITY " + kCaps + "] Logged in\r\n");
      } else if (name == "CAPABILITY") {
        say(fd, std::string("* CAPABILITY ") + kCaps + "\r\n" + tag + " OK done\r\n");
      } else if (name == "SELECT" || name == "EXAMINE") {
        say(fd,
            "* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 10] ok\r\n" + tag + " OK [READ-WRITE] done\r\n");
      } else if (name == "UID SEARCH") {
        // A message appended earlier, whose answer was lost, was stored.
        say(fd,
            std::string(appended || count("APPEND") > 0 ? "* SEARCH 9\r\n" : "* SEARCH\r\n") + tag + " OK done\r\n");
      } else if (name == "UID FETCH" && (appended || count("APPEND") > 0)) {
        std::string header;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          header = message_id_line_ + "\r\n\r\n";
        }
        say(fd, "* 1 FETCH (UID 9 BODY[HEADER.FIELDS (MESSAGE-ID)] {" + std::to_string(header.size()) + "}\r\n" +
                    header + ")\r\n" + tag + " OK done\r\n");
      } else if (name == "LOGOUT") {
        say(fd, "* BYE bye\r\n" + tag + " OK done\r\n");
      } else {
        say(fd, tag + " OK done\r\n");
      }
    }
    ::close(fd);
  }

  std::vector<Rule> rules_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::string message_id_line_;
};

}  // namespace qv::test
