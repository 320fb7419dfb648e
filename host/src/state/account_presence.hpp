// Writes for one account that must not outlive its removal.
#pragma once

#include <algorithm>
#include <string>

#include "state/app_state.hpp"

namespace qv {

// Whether the failed look-up `lookup` of an account means that the account
// is gone: the list names no such account, and it read at start (a list
// that did not read does not say what the person has). Every step that
// removes something because its account is not listed asks this.
inline bool account_gone(const AppState& state, const AppError& lookup) {
  return state.list_read && lookup.kind() == AppError::Kind::AccountNotFound;
}

// Runs `f` under the account list's read lock when the account is still in
// the list, and answers whether it was. An account removal holds the write
// lock while it deletes the account's cache folder, so what `f` writes for
// the account either lands before that deletion or not at all.
template <class F>
Task<bool> while_account_exists(AppState& state, const std::string& account_id, F f) {
  auto guard = co_await state.account_list.lock().read();
  const auto& list = state.account_list.value();
  if (std::none_of(list.begin(), list.end(), [&](const AccountConfig& a) { return a.id == account_id; }))
    co_return false;
  f();
  co_return true;
}

}  // namespace qv
