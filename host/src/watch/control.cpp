#include "watch/control.hpp"

#include "base/core/app_handle.hpp"
#include "watch/notifier.hpp"
#include "watch/watch_loop.hpp"
#include "watch/watchers.hpp"

namespace qv::watch {

void start_watcher(AppHandle& app, const std::string& account_id) {
  if (auto hooks = app.state<WatcherHooks>(); hooks && hooks->start) return hooks->start(app, account_id);
  auto watchers = app.state<Watchers>();
  if (!watchers) return;
  // Spawned before the lock is taken: the new task may already run when the
  // map changes. The last insert wins and every displaced task is aborted.
  TaskHandle task = spawn_watch_account(app, account_id, watchers->settings);
  TaskHandle previous = watchers->replace(account_id, std::move(task));
  previous.abort();
}

void stop_watcher(AppHandle& app, const std::string& account_id) {
  // A page that listens from now on hears of the account again only from
  // its next watcher, if any.
  app.forget_kept(kMailChangedEvent, account_id);
  if (auto hooks = app.state<WatcherHooks>(); hooks && hooks->stop) return hooks->stop(app, account_id);
  auto watchers = app.state<Watchers>();
  if (!watchers) return;
  watchers->remove(account_id).abort();
}

}  // namespace qv::watch
