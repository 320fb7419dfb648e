// Runs a piece of a test in a forked child process, for conditions that
// the test process itself must not take on: another user's rights (a file
// the test runs as root could still read) or a file-size limit.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace qv::test {

struct ChildLimits {
  // Run as the unprivileged user "nobody" when the test runs as root, so
  // that a file without read permission cannot be read.
  bool unprivileged = false;
  // RLIMIT_FSIZE in bytes (0: none); a write past it fails with EFBIG.
  rlim_t file_size = 0;
};

// The exit code of `body` run in a child (its return value), or -1 when
// the child did not exit normally. Folders the child writes into must be
// open to it: `open_to_anyone` makes them so.
inline int in_child(const std::function<int()>& body, ChildLimits limits = {}) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (limits.file_size) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit r{limits.file_size, limits.file_size};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(120);
    }
    if (limits.unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(121);
    }
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void open_to_anyone(const std::filesystem::path& dir) {
  std::filesystem::permissions(dir, std::filesystem::perms::all);
}

}  // namespace qv::test
