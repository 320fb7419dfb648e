#include "watch/watch_loop.hpp"

#include <chrono>

#include "base/core/app_handle.hpp"
#include "base/core/log.hpp"
#include "providers/inbox_watch.hpp"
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
    AppError failure = co_await watch_inbox(*provider, account_id, notify, settings, *abort);
    // An abort stops the task where it waits: nothing is written after it.
    if (abort->aborted()) co_return;
    log::line("[watch] watching {} stopped: {}", log::account(account_id), log::failure(failure));
    delay = next_backoff(delay, Clock::now() - cycle_start, settings.timing);
    co_await sleep_for(delay);
    if (abort->aborted()) co_return;
    sender.send();
  }
}

}  // namespace

Task<AppError> watch_inbox(std::shared_ptr<providers::Provider> provider, const std::string& account_id,
                           const Notify& notify, const WatchSettings& settings, const AbortState& abort) {
  // The provider reference is held by this frame until the step ends, then
  // by nothing: the next cycle looks the provider up afresh. The context
  // lives in this frame too, for as long as the step runs.
  providers::InboxWatchContext context;
  context.account_id = account_id;
  context.idle_renewal = settings.timing.idle_renewal;
  context.imap_poll = settings.timing.imap_poll;
  context.graph_poll = settings.timing.graph_poll;
  context.read_deadline = settings.timing.read_deadline;
  context.idle_floor = settings.timing.idle_floor;
  context.notify = notify;
  context.aborted = [&abort] { return abort.aborted(); };
  co_return co_await provider->inbox_watch()->watch(context);
}

TaskHandle spawn_watch_account(AppHandle& app, const std::string& account_id, const WatchSettings& settings) {
  return spawn_abortable(app.runtime().executor(), [&](std::shared_ptr<AbortState> abort) {
    return watch_account(app, account_id, settings, std::move(abort));
  });
}

}  // namespace qv::watch
