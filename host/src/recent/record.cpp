#include "recent/record.hpp"

#include "state/app_state.hpp"

namespace qv::recent {

Task<void> record_recent_for_account(AppState& state, RecentAddresses&, const std::string& account_id,
                                     const std::vector<mail::MessageSummary>&) {
  bool known = false;
  {
    auto guard = co_await state.account_list.lock().read();
    for (const auto& a : state.account_list.value())
      if (a.id == account_id) known = true;
  }
  (void)known;  // the store that keeps the addresses comes with the contacts area
  co_return;
}

}  // namespace qv::recent
