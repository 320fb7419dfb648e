/*
 * Turns message id strings into UIDs, then sorts them, removes repeats, writes runs of consecutive
 * UIDs as ranges and packs the items into comma-separated sets that each stay within a length
 * limit. uid_sets_of_ids chains both steps and stops at the first id that is not a UID.
 */
#include "providers/imap/uid_set.hpp"

#include <algorithm>

#include "base/util/text.hpp"
#include "net/imap/command.hpp"

namespace qv::providers {

Result<std::vector<uint32_t>> uids_of_ids(const std::vector<std::string>& ids) {
  std::vector<uint32_t> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto uid = net::imap::parse_uid(id);
    if (!uid) return fail(net::imap::ImapError::parse("message id is not a UID: " + text::clip(id)).to_app_error());
    out.push_back(*uid);
  }
  return out;
}

std::vector<std::string> uid_sets(std::vector<uint32_t> uids, size_t max_length) {
  std::sort(uids.begin(), uids.end());
  // Sorting and removing repeats are both needed before the run scan below, because a repeated UID
  // would stop a run: for 4,4,5 the check 4 == 4 + 1 fails.
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::vector<std::string> sets;
  std::string current;
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    std::string item = std::to_string(uids[i]);
    if (j > i) item += ":" + std::to_string(uids[j]);
    // One item is at most 21 characters, far below any useful limit.
    if (!current.empty() && current.size() + 1 + item.size() > max_length) {
      sets.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current += ',';
    current += item;
    i = j + 1;
  }
  if (!current.empty()) sets.push_back(std::move(current));
  return sets;
}

Result<std::vector<std::string>> uid_sets_of_ids(const std::vector<std::string>& ids, size_t max_length) {
  auto uids = uids_of_ids(ids);
  // A bad id's error is passed on unchanged, and no sets are built.
  if (!uids) return fail(std::move(uids).error());
  return uid_sets(std::move(*uids), max_length);
}

}  // namespace qv::providers
