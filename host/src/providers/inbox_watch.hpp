// Watching an account's Inbox, whatever its backend: an IMAP account waits
// in IDLE (or polls the Inbox where the server lacks IDLE) on a connection
// of its own; a Microsoft account compares Graph snapshots of the Inbox.
// The watcher also refreshes the Inbox's first page and reads its counts
// through here after each change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"

namespace qv::providers {

// What one watch step is given by the watcher. The intervals are the
// watcher's timing (its defaults live with the watcher, in one place).
struct InboxWatchContext {
  // The account watched, as its log lines name it.
  std::string account_id;
  // An IDLE wait is renewed after this long without a response.
  std::chrono::milliseconds idle_renewal{};
  // Checks of a server without IDLE, and of a Microsoft account's Inbox.
  std::chrono::milliseconds imap_poll{};
  std::chrono::milliseconds graph_poll{};
  // Bound on each exchange of the watcher's own IMAP connection.
  std::chrono::milliseconds read_deadline{};
  // The shortest time from entering IDLE to entering it again.
  std::chrono::milliseconds idle_floor{};
  // Called with each change the step detects.
  std::function<void()> notify;
  // Whether the watch task was aborted: the step then answers at its next
  // wait without acting on anything.
  std::function<bool()> aborted;
};

struct InboxCounts {
  uint32_t total = 0;
  uint32_t unread = 0;
};

class InboxWatch {
 public:
  virtual ~InboxWatch() = default;

  // Runs until it fails and answers the failure; never ends otherwise.
  virtual Task<AppError> watch(const InboxWatchContext& context) = 0;

  // The Inbox's folder id ("INBOX" on IMAP; Graph reads it from a snapshot).
  virtual Task<Result<std::string>> inbox_folder_id() = 0;
  // Whether the refresh size follows the cached page (IMAP) or stays at
  // the minimum (Graph).
  virtual bool refresh_follows_cache() const = 0;
  // The folder's first page of up to `limit` messages; IMAP starts from the
  // cached page.
  virtual Task<Result<mail::MessagePage>> first_page(const std::string& folder_id, uint32_t limit,
                                                     const std::optional<mail::MessagePage>& cached) = 0;
  // The folder's total and unread counts.
  virtual Task<Result<InboxCounts>> counts(const std::string& folder_id) = 0;
};

}  // namespace qv::providers
