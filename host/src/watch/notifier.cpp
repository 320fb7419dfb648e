#include "watch/notifier.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/core/app_handle.hpp"
#include "base/core/log.hpp"
#include "mail/page_cache.hpp"
#include "providers/inbox_watch.hpp"
#include "recent/record.hpp"
#include "state/account_presence.hpp"
#include "state/app_state.hpp"
#include "watch/sleep.hpp"

namespace qv::watch {

namespace {

constexpr uint32_t kMinLimit = 200;
constexpr uint32_t kMaxLimit = 1000;

struct Notifier {
  AppHandle& app;
  std::string account_id;
  std::shared_ptr<SignalQueue> queue;
  WatchSettings settings;
  std::shared_ptr<AbortState> abort;
  bool refreshed_before = false;
  // What this notifier has seen of the Inbox's first pages, so that each new
  // unread message is announced once, whoever listed it first.
  SeenMessages seen;

  // One refresh; a failure is its display text.
  Task<Result<void>> refresh() {
    const bool had_refreshed = refreshed_before;
    auto state = app.state<AppState>();
    auto provider = co_await lookup_provider(settings, app, account_id);
    if (!provider) co_return fail(std::move(provider).error());
    if (abort->aborted() || !state) co_return Result<void>{};
    // The watch port of this account's backend, held as long as the refresh.
    std::shared_ptr<providers::InboxWatch> inbox = (*provider)->inbox_watch();

    auto folder = co_await inbox->inbox_folder_id();
    if (!folder) co_return fail(std::move(folder).error());
    const std::string key = mail::messages_cache_key(*folder);
    auto cached = mail::load_cached_message_page(state->mailboxes_root, account_id, key);
    const uint32_t limit = refresh_limit(cached, inbox->refresh_follows_cache());

    // Stamped before the server is asked, so that the stamp is never later
    // than the state the page shows.
    const uint64_t read_at = read_stamp();
    Result<mail::MessagePage> page = co_await inbox->first_page(*folder, limit, cached);
    if (!page) co_return fail(std::move(page).error());
    if (abort->aborted()) co_return Result<void>{};
    // An account removed while the page was read: nothing is written back.
    // (The callables are named first: GCC 12 destroys temporaries made inside
    // a co_await expression twice.)
    auto save = [&] { mail::save_message_page_cache(state->mailboxes_root, account_id, key, *page); };
    const bool present = co_await while_account_exists(*state, account_id, save);
    if (!present) co_return Result<void>{};
    if (auto recent = app.state<recent::RecentAddresses>())
      co_await recent::record_recent_for_account(*state, *recent, account_id, page->messages);

    // The primary session was released inside list_page's rule; only now
    // is the background one taken.
    Result<providers::InboxCounts> counts = co_await inbox->counts(*folder);
    if (!counts) co_return fail(std::move(counts).error());
    if (abort->aborted()) co_return Result<void>{};

    MailChanged changed;
    changed.account_id = account_id;
    changed.folder_id = *folder;
    changed.new_messages = seen.announce(*folder, *page, cached, had_refreshed);
    changed.page = std::move(*page);
    changed.total = counts->total;
    changed.unread = counts->unread;
    changed.read_at = read_at;
    const json::Value payload = json::to_value(changed);
    // A page that listens later (the main window starting, or loaded again
    // after its web process ended) is given the account's last counts and
    // page, without the news it announced: those were told once. Marked
    // kept, so that the page lets what it has listed itself since stand.
    json::Value kept = payload;
    kept["newMessages"] = json::Value::array();
    kept["kept"] = json::Value(true);
    // No word about an account that was removed meanwhile.
    auto tell = [&] { app.emit_kept(kMailChangedEvent, account_id, payload, std::move(kept)); };
    co_await while_account_exists(*state, account_id, tell);
    co_return Result<void>{};
  }

  Task<void> run() {
    while (true) {
      // The next signal; a closed, empty queue ends the task.
      bool got = co_await queue->receive();
      if (!got || abort->aborted()) co_return;
      // Let the burst settle, then take every signal already queued.
      co_await sleep_for(settings.timing.settle);
      if (abort->aborted()) co_return;
      queue->take_all();
      // One refresh for all of them.
      auto r = co_await refresh();
      if (abort->aborted()) co_return;
      if (!r) log::line("[watch] inbox refresh for {} failed: {}", log::account(account_id), log::failure(r.error()));
      refreshed_before = true;
    }
  }
};

}  // namespace

uint64_t read_stamp() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

uint32_t refresh_limit(const std::optional<mail::MessagePage>& cached, bool follows_cache) {
  if (!follows_cache || !cached) return kMinLimit;
  const size_t n = cached->messages.size();
  return static_cast<uint32_t>(std::clamp<size_t>(n, kMinLimit, kMaxLimit));
}

namespace {
std::optional<uint32_t> validity_of(const mail::MessagePage& page) {
  return page.sync ? page.sync->uid_validity : std::nullopt;
}

// UIDs name messages only within one UIDVALIDITY: once the folder is
// re-created on the server (RFC 3501 2.3.1.1), the same UIDs name others.
bool other_listing(const std::optional<uint32_t>& a, const std::optional<uint32_t>& b) { return a && b && *a != *b; }
}  // namespace

std::vector<mail::MessageSummary> new_unread_messages(const mail::MessagePage& page,
                                                      const std::optional<mail::MessagePage>& cached,
                                                      bool refreshed_before) {
  std::vector<mail::MessageSummary> out;
  if (!cached || !refreshed_before) return out;
  std::set<std::string> known;
  if (!other_listing(validity_of(*cached), validity_of(page)))
    for (const auto& m : cached->messages) known.insert(m.id);
  for (const auto& m : page.messages)
    if (m.unread && !known.count(m.id)) out.push_back(m);
  return out;
}

std::vector<mail::MessageSummary> SeenMessages::announce(const std::string& folder, const mail::MessagePage& page,
                                                         const std::optional<mail::MessagePage>& cached,
                                                         bool refreshed_before) {
  if (folder != folder_) {
    folder_ = folder;
    validity_.reset();
    ids_.clear();
    known_ = false;
  }
  // What was seen under another UIDVALIDITY says nothing about these ids.
  const auto validity = validity_of(page);
  if (other_listing(validity_, validity)) ids_.clear();
  if (validity) validity_ = validity;
  std::vector<mail::MessageSummary> out;
  if (known_) {
    // This notifier's own memory decides: a message that an interface
    // listing put into the cached page first is still new to it.
    for (const auto& m : page.messages)
      if (m.unread && !ids_.count(m.id)) out.push_back(m);
  } else {
    // Nothing seen yet (every earlier refresh failed, or this is the first):
    // the cached page stands in, as far as it may.
    out = new_unread_messages(page, cached, refreshed_before);
  }
  // Remembered within a bound: past it, only what the current page holds.
  if (ids_.size() + page.messages.size() > kMaxRemembered) ids_.clear();
  for (const auto& m : page.messages) ids_.insert(m.id);
  known_ = true;
  return out;
}

namespace {
// A free coroutine with its arguments by value: the frame owns them.
Task<void> notifier_task(AppHandle& app, std::string account_id, std::shared_ptr<SignalQueue> queue,
                         WatchSettings settings, std::shared_ptr<AbortState> abort) {
  Notifier n{app, std::move(account_id), std::move(queue), std::move(settings), std::move(abort), false, {}};
  co_await n.run();
}
}  // namespace

TaskHandle spawn_notifier(AppHandle& app, std::string account_id, std::shared_ptr<SignalQueue> queue,
                          const WatchSettings& settings) {
  return spawn_abortable(app.runtime().executor(), [&](std::shared_ptr<AbortState> abort) {
    return notifier_task(app, std::move(account_id), std::move(queue), settings, std::move(abort));
  });
}

}  // namespace qv::watch
