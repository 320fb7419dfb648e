// A resolver that never answers, for the system's own getaddrinfo: the
// test runs again as a child of itself in private mount and network
// namespaces, where /etc/resolv.conf names a server on 127.0.0.1:53 that
// reads every query and never replies. As root the namespaces need nothing
// more; otherwise a user namespace maps the caller to root in them. Where
// none can be made (a container that forbids them) the test is skipped.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace qv::test {

constexpr const char* kSilentResolverEnv = "QV_SILENT_RESOLVER_CHILD";
// The child's exit status when it could not make its namespaces.
constexpr int kNoNamespaces = 77;

inline bool in_silent_resolver_child() { return std::getenv(kSilentResolverEnv) != nullptr; }

// Runs the test `name` ("Suite.Test") again in a child of this binary; its
// exit status (kNoNamespaces when it could not set up), -1 when it did not
// end within `limit`.
inline int run_in_silent_resolver_child(const std::string& name, std::chrono::seconds limit) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kSilentResolverEnv, "1", 1);
    std::string filter = "--gtest_filter=" + name;
    char* args[] = {const_cast<char*>("child"), filter.data(), nullptr};
    ::execv("/proc/self/exe", args);
    ::_exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child, before any thread starts: the namespaces, the silent
// server and the resolver settings that name it. Exits with kNoNamespaces
// when a step is refused.
class SilentResolver {
 public:
  SilentResolver() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int flags = CLONE_NEWNS | CLONE_NEWNET;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) give_up("unshare");
    if (uid != 0) {
      write_file("/proc/self/setgroups", "deny");
      write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) give_up("private mounts");
    // The new network namespace has its loopback interface down.
    int ctl = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (::ioctl(ctl, SIOCGIFFLAGS, &ifr) != 0) give_up("loopback flags");
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(ctl, SIOCSIFFLAGS, &ifr) != 0) give_up("loopback up");
    ::close(ctl);
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) give_up("bind port 53");
    char path[] = "/tmp/qv-resolv-XXXXXX";
    int f = ::mkstemp(path);
    const std::string conf = "nameserver 127.0.0.1\n";
    if (f < 0 || ::write(f, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size())) give_up("resolv.conf");
    ::close(f);
    conf_ = path;
    if (::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) give_up("bind resolv.conf");
    reader_ = std::thread([this] {
      char buf[1500];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd_, buf, sizeof buf, 0) > 0) ++queries_;
      }
    });
  }
  ~SilentResolver() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
    ::unlink(conf_.c_str());
  }
  // Queries received (and never answered).
  int queries() const { return queries_; }

 private:
  [[noreturn]] static void give_up(const char* step) {
    std::fprintf(stderr, "no private namespaces here (%s: %s)\n", step, std::strerror(errno));
    std::fflush(stderr);
    ::_exit(kNoNamespaces);
  }
  static void write_file(const char* path, const std::string& text) {
    int f = ::open(path, O_WRONLY);
    if (f < 0 || ::write(f, text.data(), text.size()) != static_cast<ssize_t>(text.size())) give_up(path);
    ::close(f);
  }

  int fd_ = -1;
  std::string conf_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread reader_;
};

}  // namespace qv::test
