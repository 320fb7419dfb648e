// Dropping the account backends a test's commands built, with their pooled
// sessions, before the app goes away.
#pragma once

#include <memory>

#include "base/runtime/background.hpp"
#include "state/app_state.hpp"
#include "support/test_app.hpp"

namespace qv::test {

// Clears the provider registry; the next command builds its backend anew.
inline void drop_account_backends(TestApp& app, const std::shared_ptr<AppState>& state) {
  run_task(app.runtime(), [](std::shared_ptr<AppState> st) -> Task<void> {
    auto guard = co_await st->providers.lock().write();
    st->providers.value().clear();
  }(state));
}

// The usual end of a test with accounts: the host's own background tasks
// ended (one still running could build a backend again after the drop),
// backends dropped, then the app left as the sole owner of its runtime.
inline void close_test_app(const std::shared_ptr<TestApp>& app, const std::shared_ptr<AppState>& state) {
  background_tasks(*app)->stop();
  drop_account_backends(*app, state);
  wait_sole_owner(app);
}

}  // namespace qv::test
