// The change notifier: folds bursts of change signals into one refresh of
// the Inbox's first page (written to the page cache, its addresses given to
// the recent-addresses store), reads the Inbox's counts and tells every
// window with `mail-changed`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "mail/types.hpp"
#include "watch/settings.hpp"
#include "watch/signal_queue.hpp"
#include "watch/task_handle.hpp"

namespace qv {
class AppHandle;
}

namespace qv::watch {

// The payload of `mail-changed`.
struct MailChanged {
  std::string account_id;
  std::string folder_id;
  mail::MessagePage page;
  std::vector<mail::MessageSummary> new_messages;
  uint32_t total = 0;
  uint32_t unread = 0;
};
// {accountId, folderId, page, newMessages, total, unread}, in this order.
json::Value to_json(const MailChanged& m);

// The IMAP refresh limit: the cached page's size within 200..1000, 200
// without a cached page; always 200 for Graph.
uint32_t refresh_limit(const std::optional<mail::MessagePage>& cached, bool imap);

// The unread messages of the new page whose ids the cached page lacks, in
// page order; none without a cached page or before the first refresh ended.
std::vector<mail::MessageSummary> new_unread_messages(const mail::MessagePage& page,
                                                      const std::optional<mail::MessagePage>& cached,
                                                      bool refreshed_before);

// Spawns the notifier of one watch task; it ends when the queue is closed
// and empty (or at its next wait after an abort).
TaskHandle spawn_notifier(AppHandle& app, std::string account_id, std::shared_ptr<SignalQueue> queue,
                          const WatchSettings& settings);

}  // namespace qv::watch
