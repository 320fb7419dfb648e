/*
 * Keeps answers read ahead, keyed by cache file and each tied to a stamp of that file, plus the
 * noted first screen, all under one mutex. take and take_first_screen hand each out once, the
 * latter building its object from take, so a stale part drops out.
 */
#include "state/prepared_answers.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace qv {

struct PreparedAnswers::Entry {
  FileStamp stamp;
  json::Value answer;
};

PreparedAnswers::PreparedAnswers() = default;
PreparedAnswers::~PreparedAnswers() = default;

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  return FileStamp{st.st_dev, st.st_ino, (long long)st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                   (long long)st.st_size};
}

void PreparedAnswers::put(const std::filesystem::path& file, const FileStamp& stamp, json::Value answer) {
  std::lock_guard lock(mutex_);
  // A second put for the same file replaces the earlier answer.
  entries_.insert_or_assign(file, std::make_unique<Entry>(Entry{stamp, std::move(answer)}));
}

std::optional<json::Value> PreparedAnswers::take(const std::filesystem::path& file) {
  std::unique_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(file);
    if (it == entries_.end()) return std::nullopt;
    // Removed before the stamp check, so even a stale answer is gone after one take; the stat runs
    // outside the lock.
    entry = std::move(it->second);
    entries_.erase(it);
  }
  // A missing or replaced file gives no stamp or another one, and so no answer.
  if (file_stamp(file) != entry->stamp) return std::nullopt;
  return std::move(entry->answer);
}

void PreparedAnswers::clear() {
  std::map<std::filesystem::path, std::unique_ptr<Entry>> dropped;
  std::optional<FirstScreen> first;
  {
    std::lock_guard lock(mutex_);
    // Swapped into locals so the dropped answers are destroyed after the lock is released.
    dropped.swap(entries_);
    first.swap(first_);
  }
}

void PreparedAnswers::set_first_screen(FirstScreen first) {
  std::lock_guard lock(mutex_);
  first_ = std::move(first);
}

json::Value PreparedAnswers::take_first_screen() {
  std::optional<FirstScreen> first;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock so it is handed out once; the takes below lock the mutex again and
    // must run after this release.
    first.swap(first_);
  }
  if (!first) return json::Value(nullptr);
  json::Value out = json::Value::object();
  out["accounts"] = std::move(first->accounts);
  out["accountId"] = first->account_id;
  if (first->no_folders) {
    out["folders"] = nullptr;
  } else if (!first->folders_file.empty()) {
    if (auto folders = take(first->folders_file)) out["folders"] = std::move(*folders);
  }
  if (!first->page_file.empty()) {
    if (auto page = take(first->page_file)) {
      out["folderId"] = first->folder_id;
      out["page"] = std::move(*page);
    }
  }
  return out;
}

}  // namespace qv
