#include "accounts/accounts_services.hpp"

#include "base/core/app_handle.hpp"

namespace qv {
namespace {
class UnavailableLoginChecker : public LoginChecker {
 public:
  Task<Result<void>> check(const AccountConfig&, std::optional<std::string>) override {
    co_return fail_plain("The IMAP login check is not available in this build yet.");
  }
};
}  // namespace

std::shared_ptr<LoginChecker> default_login_checker() { return std::make_shared<UnavailableLoginChecker>(); }

AccountServices& account_services(AppHandle& app) {
  if (auto s = app.state<AccountServices>()) return *s;
  // A lost race registers nothing: get() then answers the first one.
  app.states().manage(std::make_shared<AccountServices>());
  return *app.state<AccountServices>();
}

}  // namespace qv
