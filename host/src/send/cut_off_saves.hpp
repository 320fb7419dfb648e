// Draft saves the application's end cut off. A save that replaces a draft
// stores the new copy and then removes the one it replaces; when the app
// ends between the two (the person chose Quit Now while the server held
// the new copy's APPEND), the server may still store the new copy once its
// bytes went, and Drafts then holds both. Each such save is known here from
// its begin to its end; those still running when the app ends are written
// to a file of the cache folder, and the next start finishes them as the
// save would have: once the new copy is found by its Message-ID, the draft
// it replaces goes. A new copy not found leaves the old one (then the only
// copy of the message), and is looked for again at the next few starts.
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
  // Given by the record to a left-over save (`left`), which it is settled
  // by; not part of what the save is, nor of the file.
  uint64_t key = 0;
  bool operator==(const CutOffSave& o) const {
    return account_id == o.account_id && drafts_folder_id == o.drafts_folder_id && message_id == o.message_id &&
           replaces == o.replaces && trash_folder_id == o.trash_folder_id && listed == o.listed && looks == o.looks &&
           unconfirmed == o.unconfirmed && keep_newest == o.keep_newest && keep == o.keep;
  }
};

// Starts that look for a new copy before it counts as never stored.
inline constexpr unsigned kCutOffLooks = 3;

class CutOffSaves {
 public:
  // A save that replaces a draft begins; `end` with the answer once it ended.
  uint64_t begin(CutOffSave save);
  void end(uint64_t id);
  // The saves left by earlier runs, still to finish.
  void left_over(std::vector<CutOffSave> saves);
  // A save as `left` gave it is found by its key, so that settling a long
  // file costs each save one look-up rather than a scan of the list.
  void finished(const CutOffSave& save);
  // Not settled at this start: looked for again at the next one, unless
  // it was looked for at as many starts as `kCutOffLooks`.
  void look_again(const CutOffSave& save);
  // What the file holds at the app's end: the saves left over and those
  // still running; and the left-over ones alone.
  std::vector<CutOffSave> to_keep() const;
  std::vector<CutOffSave> left() const;

 private:
  mutable std::mutex m_;
  uint64_t next_ = 0;
  std::map<uint64_t, CutOffSave> running_;
  // By key, in the file's order.
  std::map<uint64_t, CutOffSave> left_;
  // The left-over save `save` names: by its key, else by what it is.
  std::map<uint64_t, CutOffSave>::iterator find_left(const CutOffSave& save);
};

// The application's record, registered on first use.
std::shared_ptr<CutOffSaves> cut_off_saves(AppHandle& app);

// The file's text, and the saves it holds (none when it does not read).
std::string write_cut_off(const std::vector<CutOffSave>& saves);
std::vector<CutOffSave> read_cut_off(std::string_view text);

// Where the file lives: the cache folder's "cut-off-saves.json".
std::optional<std::filesystem::path> cut_off_file(AppHandle& app);

// At the app's end (nothing else runs then): the file holds what
// `to_keep` says and the copies draft saves left unconfirmed, and is
// removed when that is nothing.
void keep_cut_off(AppHandle& app);

// At start, on the main thread: the saves the file holds are left over;
// false when there are none.
bool read_cut_off_file(CutOffSaves& saves, const std::filesystem::path& file);
// Then each left-over save is finished, looked for once; the file then
// holds those to look for again.
Task<void> finish_cut_off(SendContext c, std::shared_ptr<CutOffSaves> saves, std::filesystem::path file);

}  // namespace qv::send
