// Built-in OAuth clients. None is compiled in: each comes from a build option
// or an environment variable and is empty by default.
#pragma once

#include <string>
#include <string_view>

namespace qv::oauth {

struct BuiltinClients {
  std::string google_client_id;
  std::string google_client_secret;
  std::string microsoft_client_id;
};

// Environment (QUORVANE_GOOGLE_CLIENT_ID, QUORVANE_GOOGLE_CLIENT_SECRET,
// QUORVANE_MICROSOFT_CLIENT_ID) over the build options.
BuiltinClients builtin_clients();

// Whether a client is configured, per provider; never the client itself.
struct ConfiguredClients {
  bool google = false;
  bool microsoft = false;
};
constexpr std::string_view record_name(const ConfiguredClients&) { return "ConfiguredClients"; }
template <class W>
void describe(const ConfiguredClients& c, W& w) {
  w.member("google", c.google);
  w.member("microsoft", c.microsoft);
}
ConfiguredClients configured_clients();

}  // namespace qv::oauth
