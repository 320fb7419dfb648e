// Handing the addresses of listed messages to the recent-addresses store.
#pragma once

#include <string>
#include <vector>

#include "mail/types.hpp"
#include "recent/recent_addresses.hpp"
#include "base/runtime/runtime.hpp"

namespace qv {
struct AppState;
}

namespace qv::recent {

// Looks the account up (an unknown id does nothing) and merges the
// messages' addresses into its store. Until the contacts area's store lands
// the merge keeps nothing. Never fails.
Task<void> record_recent_for_account(AppState& state, RecentAddresses& recent, const std::string& account_id,
                                     const std::vector<mail::MessageSummary>& messages);

}  // namespace qv::recent
