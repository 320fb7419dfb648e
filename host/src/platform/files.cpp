#include "platform/files.hpp"

#include "base/core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <utility>

namespace qv::platform {
namespace fs = std::filesystem;

namespace {

int system_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}
int system_link(const char* from, const char* to) { return ::link(from, to) == 0 ? 0 : errno; }
int system_sync_folder(const char* dir) {
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  return rc == 0 ? 0 : e;
}

std::mutex g_calls_m;
FileSystemCalls g_calls{system_rename_noreplace, system_link, system_sync_folder, system_read, system_write};

// The kept files whose owners did not read them (did_not_read), each with
// whether a copy of it was set aside already (by a save that then failed:
// the file is as it was, and one copy of it is enough). `g_any_unread`
// spares every other write the lock.
std::mutex g_unread_m;
std::map<fs::path, bool> g_unread;
std::atomic<bool> g_any_unread{false};

// Takes `p` out of the unread set: whether it was in it.
bool take_unread(const fs::path& p) {
  if (!g_any_unread.load()) return false;
  std::lock_guard lock(g_unread_m);
  const bool was = g_unread.erase(p) > 0;
  g_any_unread = !g_unread.empty();
  return was;
}

Expected<void, IoError> write_all(const fs::path& p, std::string_view bytes, int extra_flags, Durability durability) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  size_t off = 0;
  const auto write = file_system_calls().write;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return unexpected(IoError::from_errno(e));
    }
    off += static_cast<size_t>(n);
  }
  if (durability == Durability::Synced && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return unexpected(IoError::from_errno(e));
  }
  if (::close(fd) != 0) return unexpected(IoError::from_errno(errno));
  return {};
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// The rename is what replaces the file: once it happened the write is done,
// and a folder that cannot be flushed afterwards only means the new entry
// may reach the disk later.
void flush_after_rename(const fs::path& target) {
  auto synced = sync_folder(folder_of(target));
  if (!synced)
    log::line("[files] {} was replaced, but its folder could not be flushed: {}", target.filename().string(),
              synced.error().message);
}

std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(rng() & 0xffffffff);
}
}  // namespace

ssize_t system_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t system_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }

FileSystemCalls file_system_calls() {
  std::lock_guard lock(g_calls_m);
  return g_calls;
}

FileSystemCalls set_file_system_calls(FileSystemCalls calls) {
  std::lock_guard lock(g_calls_m);
  return std::exchange(g_calls, calls);
}

namespace {

// Reads what is left of `fd` and closes it.
Expected<std::string, IoError> read_to_end(int fd) {
  std::string out;
  char buf[65536];
  const auto read = file_system_calls().read;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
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

constexpr const char* kNotRegular = "not a regular file";

// `p` opened for reading when it is a regular file; else InvalidInput
// (kNotRegular) when something else is there, or the open's own error.
Expected<int, IoError> open_regular(const fs::path& p) {
  // O_NONBLOCK: a FIFO opens at once, writer or not (and is then refused
  // below); O_NOFOLLOW: a link fails with ELOOP; O_NOCTTY: a terminal in
  // the file's place never becomes the process's.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    const int e = errno;
    // A link, a socket (ENXIO) or anything else that is there but cannot be
    // opened as a file.
    if (e != ENOENT && ::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return unexpected(IoError::invalid_input(kNotRegular));
    return unexpected(IoError::from_errno(e));
  }
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return unexpected(IoError::from_errno(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return unexpected(IoError::invalid_input(kNotRegular));
  }
  return fd;
}

bool not_regular(const IoError& e) { return e.kind == IoError::Kind::InvalidInput && e.message == kNotRegular; }

Expected<std::string, IoError> read_regular(const fs::path& p) {
  auto fd = open_regular(p);
  if (!fd) return unexpected(std::move(fd).error());
  return read_to_end(*fd);
}

}  // namespace

Expected<std::string, IoError> read_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  return read_to_end(fd);
}

Expected<std::string, IoError> read_own_file(const fs::path& p) {
  auto bytes = read_regular(p);
  if (bytes) return bytes;
  if (!not_regular(bytes.error())) {
    // There, but not read: its owner goes on without it, and what it holds
    // must still be there when the disk reads again.
    if (bytes.error().kind != IoError::Kind::NotFound) did_not_read(p);
    return bytes;
  }
  auto aside = keep_aside(p);
  if (!aside) {
    log::line("[files] {} is not a regular file, and it could not be set aside: {}", p.filename().string(),
              aside.error().message);
    return bytes;
  }
  log::line("[files] {} is not a regular file; set aside as {}", p.filename().string(), aside->string());
  return unexpected(IoError{IoError::Kind::NotFound, "set aside: " + std::string(kNotRegular)});
}

void did_not_read(const fs::path& p) {
  std::lock_guard lock(g_unread_m);
  g_unread.emplace(p, false);
  g_any_unread = true;
}

bool unread(const fs::path& p) {
  if (!g_any_unread.load()) return false;
  std::lock_guard lock(g_unread_m);
  return g_unread.count(p) > 0;
}

void read_again(const fs::path& p) { (void)take_unread(p); }

namespace {

// A free sibling name for a file set aside from `p`:
// "{name}.unreadable-{unix seconds}", with ".{n}" added when that is taken.
fs::path aside_name(const fs::path& p) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  fs::path base = p;
  base += ".unreadable-" + std::to_string(secs.count());
  fs::path aside = base;
  // Never over an earlier one: two set aside within a second keep both.
  auto taken = [](const fs::path& q) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(q, ec));
  };
  for (int n = 1; taken(aside); ++n) {
    aside = base;
    aside += "." + std::to_string(n);
  }
  return aside;
}

// Puts a copy of `p` at a free sibling name, `p` left as it is: a second
// name for the same bytes where the file system takes one (nothing is read,
// nothing but a folder entry is written, so a full disk or a disk that
// cannot read the file for now still keeps it), else a copy of its bytes.
Expected<fs::path, IoError> copy_aside(const fs::path& p) {
  const fs::path aside = aside_name(p);
  if (file_system_calls().link(p.c_str(), aside.c_str()) != 0) {
    auto bytes = read_regular(p);
    if (!bytes) return unexpected(std::move(bytes).error());
    if (auto w = write_all(aside, *bytes, O_EXCL, Durability::Synced); !w) {
      ::unlink(aside.c_str());
      return unexpected(std::move(w).error());
    }
  }
  flush_after_rename(aside);
  return aside;
}

// Before a write replaces `p`: a kept file its owner did not read is copied
// aside first, and stays where it is until the write lands (landed). Fails
// when it is there and no copy could be made: nothing may then be written.
Expected<void, IoError> copy_aside_if_unread(const fs::path& p) {
  if (!g_any_unread.load()) return {};
  std::lock_guard lock(g_unread_m);
  auto it = g_unread.find(p);
  if (it == g_unread.end() || it->second) return {};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(p, ec))) return {};
  auto aside = copy_aside(p);
  if (!aside) {
    log::line("[files] {} did not read, and no copy of it could be set aside: {}", p.filename().string(),
              aside.error().message);
    return unexpected(std::move(aside).error());
  }
  it->second = true;
  log::line("[files] {} did not read; kept aside as {}", p.filename().string(), aside->string());
  return {};
}

// Before a write replaces `target`: a cache file is simply replaced; a kept
// file that did not read is copied aside first.
Expected<void, IoError> before_replacing(const fs::path& target, Durability durability) {
  if (durability == Durability::Cache) {
    read_again(target);
    return {};
  }
  return copy_aside_if_unread(target);
}

// The write replaced `target`: what did not read is in the copy set aside,
// and the file holds what its owner wrote.
void landed(const fs::path& target) { (void)take_unread(target); }

}  // namespace

Expected<void, IoError> remove_own_file(const fs::path& p) {
  bool copied = false;
  {
    std::lock_guard lock(g_unread_m);
    auto it = g_unread.find(p);
    if (it != g_unread.end()) {
      // Removed by a move aside, unless a copy of it is aside already.
      copied = it->second;
      if (!copied) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec))) {
          auto aside = keep_aside(p);
          if (!aside) {
            log::line("[files] {} did not read, and it could not be set aside: {}", p.filename().string(),
                      aside.error().message);
            return unexpected(std::move(aside).error());
          }
          log::line("[files] {} did not read; kept aside as {}", p.filename().string(), aside->string());
        }
      }
      g_unread.erase(it);
      g_any_unread = !g_unread.empty();
    }
  }
  std::error_code ec;
  fs::remove(p, ec);
  if (ec) return unexpected(IoError::from_error_code(ec));
  return {};
}

Expected<void, IoError> write_atomic(const fs::path& target, std::string_view bytes, Durability durability) {
  if (auto kept = before_replacing(target, durability); !kept) return kept;
  fs::path tmp = target;
  tmp += "." + unique_suffix() + ".tmp";
  auto w = write_all(tmp, bytes, O_TRUNC | O_EXCL, durability);
  if (!w) {
    ::unlink(tmp.c_str());
    return w;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return unexpected(IoError::from_errno(e));
  }
  landed(target);
  if (durability == Durability::Synced) flush_after_rename(target);
  return {};
}

Expected<void, IoError> write_via(const fs::path& tmp, const fs::path& target, std::string_view bytes,
                                  Durability durability) {
  if (auto kept = before_replacing(target, durability); !kept) return kept;
  auto w = write_all(tmp, bytes, O_TRUNC, durability);
  if (!w) return w;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return unexpected(IoError::from_errno(errno));
  landed(target);
  if (durability == Durability::Synced) flush_after_rename(target);
  return {};
}

Expected<void, IoError> sync_folder(const fs::path& dir) {
  if (int e = file_system_calls().sync_folder(dir.c_str()); e != 0) return unexpected(IoError::from_errno(e));
  return {};
}

Expected<fs::path, IoError> keep_aside(const fs::path& p) {
  const fs::path aside = aside_name(p);
  if (::rename(p.c_str(), aside.c_str()) != 0) return unexpected(IoError::from_errno(errno));
  flush_after_rename(aside);
  return aside;
}

Expected<void, IoError> keep_aside_unless(const fs::path& p, const std::function<bool(std::string_view)>& reads) {
  auto old = read_regular(p);
  if (old ? reads(*old) : old.error().kind == IoError::Kind::NotFound) return {};
  // A folder in the file's place is left alone: the save's rename fails on it.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(p, ec))) return {};
  // Anything but a file (a FIFO, a link) holds nothing of the person's:
  // moved out of the way. A file is kept by a copy when the save writes,
  // and stays where it is until the save landed.
  if (old || !not_regular(old.error())) {
    did_not_read(p);
    return {};
  }
  auto aside = keep_aside(p);
  if (!aside) return unexpected(std::move(aside).error());
  log::line("[files] {} did not read as saved; kept aside as {}", p.filename().string(), aside->string());
  return {};
}

Expected<void, IoError> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected(IoError::from_error_code(ec));
  return {};
}

}  // namespace qv::platform
