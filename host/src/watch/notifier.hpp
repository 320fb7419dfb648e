// The change notifier: folds bursts of change signals into one refresh of
// the Inbox's first page (written to the page cache, its addresses given to
// the recent-addresses store), reads the Inbox's counts and tells every
// window with `mail-changed`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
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

inline constexpr std::string_view kMailChangedEvent = "mail-changed";

// The payload of `mail-changed`.
struct MailChanged {
  std::string account_id;
  std::string folder_id;
  mail::MessagePage page;
  std::vector<mail::MessageSummary> new_messages;
  uint32_t total = 0;
  uint32_t unread = 0;
  // When the page was about to be read (milliseconds since the Unix epoch):
  // a window holding a read or flag change acknowledged after this moment
  // knows the page may predate it.
  uint64_t read_at = 0;
  // Set on the copy the host keeps for a page that starts listening later:
  // that page lets what it has listed itself since stand.
  std::optional<bool> kept;
};
constexpr std::string_view record_name(const MailChanged&) { return "MailChanged"; }
template <class W>
void describe(const MailChanged& m, W& w) {
  w.member("accountId", m.account_id);
  w.member("folderId", m.folder_id);
  w.member("page", m.page);
  w.member("newMessages", m.new_messages);
  w.member("total", m.total);
  w.member("unread", m.unread);
  w.member("readAt", m.read_at);
  w.member_if("kept", m.kept);
}

// The refresh limit: the cached page's size within 200..1000, 200 without
// a cached page; always 200 where the backend's refresh does not follow the
// cache (Graph).
uint32_t refresh_limit(const std::optional<mail::MessagePage>& cached, bool follows_cache);

// The unread messages of the new page whose ids the cached page lacks (a
// cached page of another UIDVALIDITY lacks them all), in page order; none without a cached page or before the first
// refresh ended.
std::vector<mail::MessageSummary> new_unread_messages(const mail::MessagePage& page,
                                                      const std::optional<mail::MessagePage>& cached,
                                                      bool refreshed_before);

// What one notifier has seen of the Inbox: the ids of the messages of every
// first page it refreshed (within a bound), under the UIDVALIDITY they were
// listed under; a page of another UIDVALIDITY starts the memory again. From its first successful
// refresh on, a message is new when it is unread and the notifier has not
// seen it before, whether or not an interface listing already put it into
// the cached page; until then the cached-page rule above applies.
class SeenMessages {
 public:
  static constexpr size_t kMaxRemembered = 20'000;
  // The messages of `page` to announce, in page order; remembers the page.
  std::vector<mail::MessageSummary> announce(const std::string& folder, const mail::MessagePage& page,
                                             const std::optional<mail::MessagePage>& cached, bool refreshed_before);

 private:
  std::string folder_;
  std::optional<uint32_t> validity_;
  std::set<std::string> ids_;
  bool known_ = false;
};

// Now, as `MailChanged::read_at` counts it.
uint64_t read_stamp();

// Spawns the notifier of one watch task; it ends when the queue is closed
// and empty (or at its next wait after an abort).
TaskHandle spawn_notifier(AppHandle& app, std::string account_id, std::shared_ptr<SignalQueue> queue,
                          const WatchSettings& settings);

}  // namespace qv::watch
