// The store of addresses seen in recent mail: one collection per account,
// kept in memory for the run and in one file per account beside the
// account's page cache. The compose window's suggestions read it; the folder
// listings, searches and the change notifier feed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv::recent {

// One known address.
struct Entry {
  std::string name;   // empty when no display name is known
  std::string email;  // as first seen, trimmed, case kept
  int64_t last = 0;   // Unix seconds of the newest message seen that carried it
  bool operator==(const Entry&) const = default;
};

// Address key (trimmed, fully lower-cased email) -> entry.
using Collection = std::map<std::string, Entry>;

// Addresses of messages dated at or after now minus this are kept.
inline constexpr int64_t kWindowSeconds = 31'536'000;  // 365 days

// What one change of the entries touched: the keys of one account's entries
// that were added, changed or removed (a key may be named twice).
struct ChangeNote {
  uint64_t change = 0;  // the value of `changes` that the change made
  std::string account_id;
  std::vector<std::string> keys;
};
inline constexpr size_t kNotesKept = 64;

struct RecentAddresses {
  // Account id -> its collection, loaded from its file on first use. One
  // lock for every account; it is held while a file is loaded or saved.
  std::mutex entries_m;
  std::map<std::string, Collection> entries;
  // Counts every change of `entries` (under `entries_m`), so that a reader
  // can keep what it made of them until the next change.
  uint64_t changes = 0;
  // The latest changes that recording made, oldest first, at most
  // kNotesKept: a reader that saw the entries at an earlier count can redo
  // only the keys named since, when every change since has its note here.
  // Any other change (a load, a removed account) comes without a note, and
  // the reader then looks at everything again.
  std::deque<ChangeNote> notes;
  // Accounts removed in this run (under `entries_m`). A recording may have
  // looked its account up just before the removal and reach the lock just
  // after it: it then keeps nothing and writes no file, which would bring
  // the removed account's cache folder back.
  std::set<std::string> removed;
  // A recording writes its account's file after `entries_m` is released,
  // so contact suggestions never wait for a disk: one file at a time under
  // `save_m`, each text made at a value of `changes` (`saved` holds the
  // value of the text each account's file has), and a text older than the
  // file's is dropped. `save_m` is never taken while `entries_m` is held.
  std::mutex save_m;
  std::map<std::string, uint64_t> saved;
  // Accounts the contact search has seeded from the cached pages in this run.
  std::mutex seeded_m;
  std::set<std::string> seeded;
};

// Forgets an account (its account was removed): its collection, marking it
// removed so that no later recording keeps or saves anything for it, then
// its seeded mark, each under its own lock. The file goes with the
// account's cache folder, which the caller deletes after this call: a save
// that holds the lock meanwhile ends before the folder goes.
void forget_account(RecentAddresses& recent, const std::string& account_id);

}  // namespace qv::recent
