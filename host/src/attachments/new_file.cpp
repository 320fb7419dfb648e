#include "attachments/new_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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
      return unexpected(NewFileError{false, IoError::from_errno(e)});
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return unexpected(NewFileError{false, IoError::from_errno(errno)});
  return {};
}

}  // namespace qv::attachments
