// Message ids as IMAP UID sets (RFC 9051 sequence-set): ascending, runs of
// consecutive UIDs written as ranges ("1:500,502"), and split into sets that
// each keep their command line under the servers' line limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/error.hpp"

namespace qv::providers {

// RFC 7162 section 4 asks clients to keep command lines to 8192 octets;
// the set leaves room for the tag, the command and its other arguments.
inline constexpr size_t kUidSetMaxLength = 7000;

// The UIDs that the ids name, each a canonical decimal UID; the first id
// that is not fails the whole list.
Result<std::vector<uint32_t>> uids_of_ids(const std::vector<std::string>& ids);

// The UIDs (in any order, repeats allowed) as sets of at most `max_length`
// characters each, in ascending order; none for no UID.
std::vector<std::string> uid_sets(std::vector<uint32_t> uids, size_t max_length = kUidSetMaxLength);

// Both steps: the ids as UID sets.
Result<std::vector<std::string>> uid_sets_of_ids(const std::vector<std::string>& ids,
                                                 size_t max_length = kUidSetMaxLength);

}  // namespace qv::providers
