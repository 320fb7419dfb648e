// Dropping the account backends a test's commands built, with their pooled
// sessions, before the app goes away.
#pragma once

#include <memory>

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

// The usual end of a test with accounts: backends dropped, then the app
// left as the sole owner of its runtime.
inline void close_test_app(const std::shared_ptr<TestApp>& app, const std::shared_ptr<AppState>& state) {
  drop_account_backends(*app, state);
  wait_sole_owner(app);
}

}  // namespace qv::test
