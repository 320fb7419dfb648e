// The IMAP watch step: a connection of the watcher's own, IDLE (RFC 2177)
// when the server offers it, else a SELECT of the Inbox every poll interval.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "net/imap/types.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/inbox_watch.hpp"

namespace qv::providers {

// How an IDLE wait ended.
enum class IdleOutcome {
  NewData,  // an untagged response other than OK: EXISTS, EXPUNGE, FETCH, NO, BAD, BYE, ...
  Quiet,    // only untagged OK lines (keep-alives such as "* OK Still here"): keep waiting
};
IdleOutcome classify_idle_responses(const std::vector<net::imap::Untagged>& responses);

// The polling comparison: EXISTS and UIDNEXT (none equals only none).
using PollPair = std::pair<uint32_t, std::optional<uint32_t>>;

std::shared_ptr<InboxWatch> make_imap_inbox_watch(std::shared_ptr<ImapProvider> provider);

}  // namespace qv::providers
