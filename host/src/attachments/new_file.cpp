#include "attachments/new_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/files.hpp"

namespace qv::attachments {

Expected<void, NewFileError> write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  mode &= 0666;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int e = errno;
    return unexpected(NewFileError{e == EEXIST, IoError::from_errno(e)});
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return unexpected(NewFileError{false, IoError::from_errno(e), true});
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return unexpected(NewFileError{false, IoError::from_errno(errno), true});
  return {};
}

namespace {
// A file system that cannot give a complete file its name without
// replacing: it refuses RENAME_NOREPLACE (EINVAL, or ENOSYS from an old
// kernel) and hard links (EPERM, or EOPNOTSUPP), as a VirtualBox shared
// folder or some FUSE mounts do.
bool no_rename_flag(int e) { return e == EINVAL || e == ENOSYS; }
bool no_links(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOSYS; }

// Gives `tmp` the name `path` unless something is there. Answers 0, an
// errno, or -1 when the file system can do neither.
int rename_no_replace(const std::filesystem::path& tmp, const std::filesystem::path& path) {
  const auto calls = platform::file_system_calls();
  int e = calls.rename_noreplace(tmp.c_str(), path.c_str());
  if (e == 0) return 0;
  if (!no_rename_flag(e)) return e;
  // A file system without the flag: a second link, then the first goes.
  if (int l = calls.link(tmp.c_str(), path.c_str()); l != 0) return no_links(l) ? -1 : l;
  ::unlink(tmp.c_str());
  return 0;
}
}  // namespace

Expected<void, NewFileError> write_whole_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                  unsigned mode) {
  static std::atomic<uint64_t> counter{0};
  std::filesystem::path tmp;
  Expected<void, NewFileError> written;
  // A leftover of an earlier run may hold a temporary name: the next one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = path.parent_path() /
          (".quorvane-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part");
    written = write_new_file(tmp, bytes, mode);
    if (written || !written.error().exists) break;
  }
  if (!written) {
    if (!written.error().exists) ::unlink(tmp.c_str());
    written.error().exists = false;  // the final name was never tried
    return written;
  }
  int e = rename_no_replace(tmp, path);
  if (e == 0) return {};
  ::unlink(tmp.c_str());
  if (e > 0) return unexpected(NewFileError{e == EEXIST, IoError::from_errno(e)});
  // Neither way exists here: the final name is created exclusively and
  // written into, as the only safe create such a file system has; a write
  // that fails takes the cut-short file away again.
  auto direct = write_new_file(path, bytes, mode);
  if (!direct && direct.error().created) ::unlink(path.c_str());
  return direct;
}

}  // namespace qv::attachments
