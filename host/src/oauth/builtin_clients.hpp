// Built-in OAuth clients. None is compiled in: each comes from a build option
// or an environment variable and is empty by default.
#pragma once

#include <string>

#include "base/json/json.hpp"

namespace qv::oauth {

struct BuiltinClients {
  std::string google_client_id;
  std::string google_client_secret;
  std::string microsoft_client_id;
};

// Environment (QUORVANE_GOOGLE_CLIENT_ID, QUORVANE_GOOGLE_CLIENT_SECRET,
// QUORVANE_MICROSOFT_CLIENT_ID) over the build options.
BuiltinClients builtin_clients();

// {"google": bool, "microsoft": bool}: whether a client is configured.
json::Value builtin_oauth_clients_answer();

}  // namespace qv::oauth
