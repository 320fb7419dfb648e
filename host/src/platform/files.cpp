#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

namespace qv::platform {
namespace fs = std::filesystem;

namespace {
Expected<void, IoError> write_all(const fs::path& p, std::string_view bytes, int extra_flags) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return unexpected(IoError::from_errno(e));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return unexpected(IoError::from_errno(errno));
  return {};
}

std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(rng() & 0xffffffff);
}
}  // namespace

Expected<std::string, IoError> read_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return unexpected(IoError::from_errno(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Expected<void, IoError> write_atomic(const fs::path& target, std::string_view bytes) {
  fs::path tmp = target;
  tmp += "." + unique_suffix() + ".tmp";
  auto w = write_all(tmp, bytes, O_TRUNC | O_EXCL);
  if (!w) {
    ::unlink(tmp.c_str());
    return w;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return unexpected(IoError::from_errno(e));
  }
  return {};
}

Expected<void, IoError> write_via(const fs::path& tmp, const fs::path& target, std::string_view bytes) {
  auto w = write_all(tmp, bytes, O_TRUNC);
  if (!w) return w;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return unexpected(IoError::from_errno(errno));
  return {};
}

Expected<void, IoError> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected(IoError::from_error_code(ec));
  return {};
}

}  // namespace qv::platform
