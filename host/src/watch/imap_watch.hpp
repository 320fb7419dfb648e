// The IMAP watch step: a connection of the watcher's own, IDLE (RFC 2177)
// when the server offers it, else a SELECT of the Inbox every poll interval.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "net/imap/types.hpp"
#include "providers/imap/imap_provider.hpp"
#include "watch/settings.hpp"
#include "watch/task_handle.hpp"

namespace qv::watch {

// How an IDLE wait ended.
enum class IdleOutcome {
  NewData,  // an untagged response other than OK: EXISTS, EXPUNGE, FETCH, NO, BAD, BYE, ...
  Quiet,    // only untagged OK lines (keep-alives such as "* OK Still here"): keep waiting
};
IdleOutcome classify_idle_responses(const std::vector<imap::Untagged>& responses);

// The polling comparison: EXISTS and UIDNEXT (none equals only none).
using PollPair = std::pair<uint32_t, std::optional<uint32_t>>;

// Runs until it fails and answers the failure; never ends otherwise. After
// an abort it answers at its next wait without acting on anything.
Task<AppError> imap_watch_inbox(std::shared_ptr<providers::ImapProvider> provider, const Notify& notify,
                                const WatchSettings& settings, const AbortState& abort);

}  // namespace qv::watch
