// Answers read ahead of their call: at start-up the host reads the cached
// answers that the main window asks for first while the web process is still
// starting, so that each is ready when the page asks. An answer is tied to
// the cache file it was read from and is handed out once, and only while that
// file is still the one that was read: every cache write renames a new file
// over the entry, so any write since then (a live listing that refreshed it)
// sends the caller back to the file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json/json.hpp"

namespace qv {

// Which file a path names now, and when it was last written.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  long long modified_ns = 0;
  long long size = 0;
  bool operator==(const FileStamp&) const = default;
};

// None when the path names no regular file.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// What start-up read ahead for the main window's first screen: the account
// list (as `list_accounts` answers it), the account chosen, and the entries
// of its folder list and of the first page read ahead (empty paths: none).
// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct FirstScreen {  // NOLINT(bugprone-exception-escape)
  json::Value accounts;
  std::string account_id;
  std::filesystem::path folders_file;
  // The account has no cached folder list at all (none was found to read).
  bool no_folders = false;
  std::string folder_id;
  std::filesystem::path page_file;
};

class PreparedAnswers {
 public:
  PreparedAnswers();
  ~PreparedAnswers();
  // Keeps `answer`, read from `file` after `stamp` was taken of it (taken
  // before the read, so that a file replaced during the read never matches).
  void put(const std::filesystem::path& file, const FileStamp& stamp, json::Value answer);
  // The answer kept for `file`, once, if the file is unchanged since.
  std::optional<json::Value> take(const std::filesystem::path& file);
  // Drops every answer not taken (start-up is over: the page asks the files).
  void clear();

  // Notes what was read ahead for the main window's first screen.
  void set_first_screen(FirstScreen first);
  // Once, the first screen's answers as one JSON object for the main
  // window's page: `accounts` and `accountId`, then `folders` (the cached
  // list, or null when the account has none) when known, and `folderId`
  // with `page` when that page was read ahead. The folder list and the page
  // are taken as `take` hands them out, so a changed entry leaves its part
  // out. Null when nothing was noted.
  json::Value take_first_screen();

 private:
  struct Entry;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::unique_ptr<Entry>> entries_;
  std::optional<FirstScreen> first_;
};

}  // namespace qv
