// File helpers with the host's write rules.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::platform {

// The calls whose outcome depends on the file system under a folder, not on
// the host: file systems such as a VirtualBox shared folder or some FUSE
// mounts take neither RENAME_NOREPLACE (EINVAL) nor hard links (EPERM), and
// a folder's flush can fail after its entries changed; a disk that
// falters answers a read with EIO for a moment; and a full disk answers a
// write with ENOSPC. Each answers 0 or the errno (`read` and `write`: as
// read(2) and write(2) do). Tests put stand-ins in place to play such a
// file system.
ssize_t system_read(int fd, void* buf, size_t n);
ssize_t system_write(int fd, const void* buf, size_t n);
struct FileSystemCalls {
  int (*rename_noreplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*sync_folder)(const char* dir);
  ssize_t (*read)(int fd, void* buf, size_t n) = system_read;
  ssize_t (*write)(int fd, const void* buf, size_t n) = system_write;
};
FileSystemCalls file_system_calls();
// Puts `calls` in place for the whole process and answers the ones replaced.
FileSystemCalls set_file_system_calls(FileSystemCalls calls);

// Reads a whole file; a failure is an I/O error.
Expected<std::string, IoError> read_file(const std::filesystem::path& p);

// Reads a whole file the app keeps for itself (its settings, its records,
// its caches): every such read goes through here. The file is opened only
// as a regular file and without waiting: O_NONBLOCK, as a FIFO in its place
// would hold a plain open (and the main thread with it) until a writer
// came, and O_NOFOLLOW, then fstat. Anything else in its place (a FIFO, a
// folder, a link, a socket, a device) is read from not at all: it is set
// aside as a file that does not read is (keep_aside), the log names where
// it went, and the answer is NotFound, so that its owner starts as it does
// without the file and its next save writes a file there. Should it not
// move, the answer is InvalidInput.
// A file that is there but did not read (an I/O error, no permission) is
// remembered as unread (did_not_read): its owner started without it.
Expected<std::string, IoError> read_own_file(const std::filesystem::path& p);

// A kept file its owner did not read (read_own_file failed on it, or its
// owner found its bytes not its own: cut short, not JSON, hand-edited) is
// unknown, not empty, and never replaced unseen, whatever it holds by the
// time of the save (a disk that failed for a moment reads again): the first
// write_atomic (Synced) of it sets a copy aside, "{name}.unreadable-{unix
// seconds}" (a second name for the same bytes where the file system takes
// one, else a copy of them), logs where it went, and only then writes; the
// file stays where it is until the write lands, so a write that fails (a
// full disk) leaves the file and its copy both. Should no copy be made,
// nothing is written. remove_own_file of it moves it aside. A cache entry
// (Durability::Cache) is rebuilt from the server and is simply replaced.
void did_not_read(const std::filesystem::path& p);
// Whether `p` is so remembered; and an owner that read it again after all
// and took in what it holds (so that its save carries it on) forgets it.
bool unread(const std::filesystem::path& p);
void read_again(const std::filesystem::path& p);

// Removes a kept file its owner no longer needs; one it did not read is set
// aside instead (see did_not_read). A missing file is no failure.
Expected<void, IoError> remove_own_file(const std::filesystem::path& p);

// How far a replaced file must reach the disk before the call returns.
//  Synced  the temporary file is flushed before the rename and the folder
//          after it: a power cut leaves the old content or the new, never an
//          empty or partial file (on file systems that reorder metadata).
//  Cache   neither: for entries rebuilt from the server, where a cut-short
//          file reads as missing and the flushes would slow every listing.
enum class Durability { Synced, Cache };

// Writes `bytes` to a uniquely named temporary sibling and renames it over
// `target`, so readers see the old or the new content, never a mix. A kept
// file that did not read is first copied aside (did_not_read); should no
// copy be made, nothing is written and that is the failure.
// Concurrent writers never share a temporary name. Once the rename happened
// the write is done: a folder flush that fails after it is logged, not
// reported (the file already holds the new content).
Expected<void, IoError> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                     Durability durability = Durability::Synced);

// Writes `bytes` to `tmp` (created or truncated), then renames it over
// `target`. The temporary stays behind when the rename fails.
Expected<void, IoError> write_via(const std::filesystem::path& tmp, const std::filesystem::path& target,
                                  std::string_view bytes, Durability durability = Durability::Synced);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
Expected<void, IoError> sync_folder(const std::filesystem::path& dir);

// Renames a file that is there but does not read as what its owner wrote
// (unreadable, empty, cut short, hand-edited) to a free sibling name,
// "{name}.unreadable-{unix seconds}" with ".{n}" added when that is taken,
// so that the next save cannot replace it. Answers the new path.
Expected<std::filesystem::path, IoError> keep_aside(const std::filesystem::path& p);

// Before a save replaces `p`: keeps whatever is there that its owner would
// not read back (`reads` answers false for its bytes, or it cannot be read,
// or it is no regular file: it is opened as read_own_file opens). A file is
// remembered as unread (did_not_read), so that the save's write_atomic
// copies it aside before it replaces it; anything else in its place is
// moved aside (keep_aside) and logged. A missing file, or a folder in its
// place, is left alone. Fails when a thing to move cannot be moved; the
// save must then not write.
Expected<void, IoError> keep_aside_unless(const std::filesystem::path& p,
                                          const std::function<bool(std::string_view bytes)>& reads);

// Creates `dir` and every missing ancestor.
Expected<void, IoError> create_dirs(const std::filesystem::path& dir);

}  // namespace qv::platform
