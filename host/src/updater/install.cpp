#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace qv::updater {

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // After the file was replaced the link reads "/path (deleted)".
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.size() > kDeleted.size() && s.compare(s.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    s.resize(s.size() - kDeleted.size());
  return s;
}

Expected<void, std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  mode_t mode = 0755;
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A name of our own in the same folder (so the rename stays on one file
  // system), created exclusively.
  std::random_device rd;
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / ("." + target.filename().string() + ".update-" + std::to_string(rd()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return unexpected(errno_text("cannot write the update beside " + target.string(), errno));
  }
  if (fd < 0) return unexpected("cannot write the update beside " + target.string());
  Fd file(fd);
  auto abandon = [&](std::string text) {
    ::unlink(tmp.c_str());
    return unexpected(std::move(text));
  };

  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno_text("cannot write the update", errno));
    }
    done += size_t(n);
  }
  if (::fchmod(file.get(), mode) != 0) return abandon(errno_text("cannot set the update's permissions", errno));
  if (::fsync(file.get()) != 0) return abandon(errno_text("cannot flush the update to disk", errno));
  if (::close(file.release()) != 0) return abandon(errno_text("cannot write the update", errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    return abandon(errno_text("cannot replace " + target.string(), errno));

  // The rename itself reaches the disk with the folder's entry.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qv::updater
