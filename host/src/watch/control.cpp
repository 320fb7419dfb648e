#include "watch/control.hpp"

#include "app/app_handle.hpp"

namespace qv::watch {

void start_watcher(AppHandle& app, const std::string& account_id) {
  auto hooks = app.state<WatcherHooks>();
  if (hooks && hooks->start) hooks->start(app, account_id);
}

void stop_watcher(AppHandle& app, const std::string& account_id) {
  auto hooks = app.state<WatcherHooks>();
  if (hooks && hooks->stop) hooks->stop(app, account_id);
}

}  // namespace qv::watch
