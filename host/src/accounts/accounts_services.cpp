#include "accounts/accounts_services.hpp"

#include "base/core/app_handle.hpp"

namespace qv {

AccountServices& account_services(AppHandle& app) {
  if (auto s = app.state<AccountServices>()) return *s;
  // A lost race registers nothing: get() then answers the first one.
  app.states().manage(std::make_shared<AccountServices>());
  return *app.state<AccountServices>();
}

}  // namespace qv
