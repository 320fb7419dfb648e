// What the account commands reach beyond the account list: the outside
// endpoints and time limits, the browser opener, and the IMAP login check.
// Registered as a managed state; when none is registered the defaults serve.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "oauth/config.hpp"
#include "oauth/loopback.hpp"
#include "oauth/token_manager.hpp"
#include "state/accounts.hpp"

namespace qv {

class AppHandle;

// A live IMAP login for a record, on a fresh backend that is never entered
// into the live providers: connect, greet and log in (with `password`, or
// with the stored credential, for a Gmail OAuth record through its token
// holder), then LOGOUT with its answer ignored. Fails with the connection's
// AppError ("Couldn't reach {}: the server didn't respond", the login
// refusal as Auth, "IMAP server not configured", ...).
class LoginChecker {
 public:
  virtual ~LoginChecker() = default;
  virtual Task<Result<void>> check(const AccountConfig& account, std::optional<std::string> password) = 0;
};

struct AccountServices {
  oauth::Endpoints endpoints;
  oauth::Timings timings;
  oauth::Opener opener = oauth::system_opener();
  // The IMAP login check, set with the mail states (register_mail_states,
  // which start-up calls before any command runs).
  std::shared_ptr<LoginChecker> login_checker;
  oauth::CredentialAccess credentials = oauth::CredentialAccess::system();
};

// The registered services, registering the defaults on first use.
AccountServices& account_services(AppHandle& app);

}  // namespace qv
