// Draft saves the application's end cut off. A save that replaces a draft
// stores the new copy and then removes the one it replaces; when the app
// ends between the two (the person chose Quit Now while the server held
// the new copy's APPEND, or the host was killed), the server may still
// store the new copy once its bytes went, and Drafts then holds both. Each
// such save is written to a file of the cache folder before it begins and
// taken out of it when it ends, so that whatever ends the app, the next
// start finishes those still in it as the save would have, in the terms of
// the account's server: once the new copy is found by its Message-ID, the
// draft it replaces goes (IMAP); once the new attachments are all on a
// draft updated in place, the ones it held before go, named by their ids
// (Graph). A new copy not found leaves the old one (then the only copy of
// the message), and is looked for again at the next few starts.
// So are the copies that draft saves left unconfirmed (unconfirmed_drafts.hpp)
// and that the app's end left unsettled: their Message-ID is looked for at
// the next starts, and every copy but the window's draft goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::send {

struct SendContext;

struct CutOffSave {
  std::string account_id;
  std::string drafts_folder_id;
  std::string message_id;  // the new copy's, with its angle brackets
  std::string replaces;    // the draft the save replaces
  std::optional<std::string> trash_folder_id;
  std::optional<uint32_t> listed;  // the UIDVALIDITY `replaces` was listed under
  unsigned looks = 0;              // starts that looked and did not find the new copy
  // A copy a save left unconfirmed, kept over the app's end (`replaces`
  // then empty): its copies go but the one that is the window's draft: the
  // newest found (`keep_newest`), the draft `keep` (a save that appended
  // again: only a copy besides it is the lost attempt's), or none once
  // something newer stood in for it.
  bool unconfirmed = false;
  bool keep_newest = false;
  std::optional<std::string> keep = std::nullopt;
  // A save that replaces the draft's attachments in place (Graph): the ids
  // of those it held before, and how many the save puts on; known once the
  // save listed them, before it put any on.
  std::optional<std::vector<std::string>> attachments_before = std::nullopt;
  size_t attachments_added = 0;
  // Given by the record to a left-over save (`left`), which it is settled
  // by; not part of what the save is, nor of the file.
  uint64_t key = 0;
  bool operator==(const CutOffSave& o) const {
    return account_id == o.account_id && drafts_folder_id == o.drafts_folder_id && message_id == o.message_id &&
           replaces == o.replaces && trash_folder_id == o.trash_folder_id && listed == o.listed && looks == o.looks &&
           unconfirmed == o.unconfirmed && keep_newest == o.keep_newest && keep == o.keep &&
           attachments_before == o.attachments_before && attachments_added == o.attachments_added;
  }
};

// Starts that look for a new copy before it counts as never stored.
inline constexpr unsigned kCutOffLooks = 3;

class CutOffSaves {
 public:
  // `file`: where the record is kept while the app runs (none: in memory
  // only, until keep_cut_off).
  explicit CutOffSaves(std::optional<std::filesystem::path> file = std::nullopt) : file_(std::move(file)) {}

  // A save that replaces a draft begins; `end` with the answer once it
  // ended. Each is in the file before it returns.
  uint64_t begin(CutOffSave save);
  void end(uint64_t id);
  // The running save `id` is about to replace the draft's attachments in
  // place: in the file before it returns.
  void replacing(uint64_t id, std::vector<std::string> attachments_before, size_t attachments_added);
  // The saves left by earlier runs, still to finish: a start. The file is
  // kept up to date again from here on.
  void left_over(std::vector<CutOffSave> saves);
  // A save as `left` gave it is found by its key, so that settling a long
  // file costs each save one look-up rather than a scan of the list.
  void finished(const CutOffSave& save);
  // Not settled at this start: looked for again at the next one, unless
  // it was looked for at as many starts as `kCutOffLooks` (a look that did
  // not reach the server is none).
  void look_again(const CutOffSave& save);
  // What the file holds at the app's end: the saves left over and those
  // still running; and the left-over ones alone.
  std::vector<CutOffSave> to_keep() const;
  std::vector<CutOffSave> left() const;

  // Writes the file with what `to_keep` says (removes it when that is
  // nothing).
  void store();
  // At the app's end: the file holds what `to_keep` says and `also`, and
  // nothing of this run changes it any more (a save that ends after it
  // leaves its record, which the next start finds settled).
  void store_at_end(const std::vector<CutOffSave>& also);

 private:
  const std::optional<std::filesystem::path> file_;
  // Held while the file is written, the saves taken under it: the file
  // is written in the order the record changed.
  std::mutex file_m_;
  bool ended_ = false;  // under file_m_
  mutable std::mutex m_;
  uint64_t next_ = 0;
  std::map<uint64_t, CutOffSave> running_;
  // By key, in the file's order.
  std::map<uint64_t, CutOffSave> left_;
  // A record that did not read at start and reads now: its saves join
  // those left over (under file_m_).
  void carry_unread();
  // The left-over save `save` names: by its key, else by what it is.
  std::map<uint64_t, CutOffSave>::iterator find_left(const CutOffSave& save);
};

// The application's record, registered on first use, kept in
// `cut_off_file`.
std::shared_ptr<CutOffSaves> cut_off_saves(AppHandle& app);

// The file's text, and the saves it holds (none when it does not read).
std::string write_cut_off(const std::vector<CutOffSave>& saves);
std::vector<CutOffSave> read_cut_off(std::string_view text);

// Where the file lives: the cache folder's "cut-off-saves.json".
std::optional<std::filesystem::path> cut_off_file(AppHandle& app);

// At the app's end: the file holds what `to_keep` says and the copies
// draft saves left unconfirmed, and is removed when that is nothing.
void keep_cut_off(AppHandle& app);

// At start, on the main thread: the saves the file holds are left over;
// false when there are none.
bool read_cut_off_file(CutOffSaves& saves, const std::filesystem::path& file);
// Then each left-over save is finished, looked for once; the file then
// holds those to look for again, beside the saves of this run under way.
Task<void> finish_cut_off(SendContext c, std::shared_ptr<CutOffSaves> saves);

}  // namespace qv::send
