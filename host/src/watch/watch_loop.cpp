#include "watch/watch_loop.hpp"

#include <chrono>

#include "base/core/app_handle.hpp"
#include "watch/imap_watch.hpp"
#include "watch/inbox_snapshot.hpp"
#include "watch/notifier.hpp"
#include "watch/signal_queue.hpp"
#include "watch/sleep.hpp"

namespace qv::watch {

namespace {

using Clock = std::chrono::steady_clock;

Task<void> watch_account(AppHandle& app, std::string account_id, WatchSettings settings,
                         std::shared_ptr<AbortState> abort) {
  // Task start: the queue, the notifier, one signal (every start or restart
  // refreshes the Inbox once).
  auto queue = std::make_shared<SignalQueue>();
  SignalSender sender(queue);
  TaskHandle notifier = spawn_notifier(app, account_id, queue, settings);
  sender.send();
  const Notify notify = [&sender] { sender.send(); };
  std::chrono::milliseconds delay = settings.timing.backoff_initial;

  while (true) {
    auto provider = co_await lookup_provider(settings, app, account_id);
    if (abort->aborted()) co_return;
    if (!provider) {
      // The account is gone: end for good, silently, and take the notifier along.
      notifier.abort();
      co_return;
    }
    const auto cycle_start = Clock::now();
    // This cycle's provider stays held until the backoff wait ends.
    AppError failure = co_await watch_inbox(*provider, notify, settings, *abort);
    // An abort stops the task where it waits: nothing is written after it.
    if (abort->aborted()) co_return;
    settings.diagnostics("[watch] watching " + account_id + " stopped: " + failure.display());
    delay = next_backoff(delay, Clock::now() - cycle_start, settings.timing);
    co_await sleep_for(delay);
    if (abort->aborted()) co_return;
    sender.send();
  }
}

}  // namespace

Task<AppError> graph_watch_inbox(std::shared_ptr<providers::GraphProvider> graph, const Notify& notify,
                                 const WatchSettings& settings, const AbortState& abort) {
  settings.diagnostics("[watch] Microsoft account: checking Inbox every 30s");
  std::optional<InboxSnapshot> previous;
  while (true) {
    auto snap = co_await graph_inbox_snapshot(*graph);
    if (abort.aborted()) co_return AppError::plain("aborted");
    if (!snap) co_return std::move(snap).error();
    if (previous && *previous != *snap) {
      settings.diagnostics("[watch] Microsoft account: Inbox changed");
      notify();
    }
    previous = std::move(*snap);
    co_await sleep_for(settings.timing.graph_poll);
    if (abort.aborted()) co_return AppError::plain("aborted");
  }
}

Task<AppError> watch_inbox(std::shared_ptr<providers::Provider> provider, const Notify& notify,
                           const WatchSettings& settings, const AbortState& abort) {
  // The provider reference is held by this frame until the step ends, then
  // by nothing: the next cycle looks the provider up afresh.
  if (auto* imap = provider->imap_ptr()) co_return co_await imap_watch_inbox(*imap, notify, settings, abort);
  co_return co_await graph_watch_inbox(*provider->graph_ptr(), notify, settings, abort);
}

TaskHandle spawn_watch_account(AppHandle& app, const std::string& account_id, const WatchSettings& settings) {
  return spawn_abortable(app.runtime().executor(), [&](std::shared_ptr<AbortState> abort) {
    return watch_account(app, account_id, settings, std::move(abort));
  });
}

}  // namespace qv::watch
