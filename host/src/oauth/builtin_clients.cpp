/*
 * Each OAuth client setting is taken from the environment when it is set and not empty, and
 * otherwise from the build option, which is empty when not defined. configured_clients reports
 * only whether each provider's client id is non-empty.
 */
#include "oauth/builtin_clients.hpp"

#include <cstdlib>

#ifndef QUORVANE_GOOGLE_CLIENT_ID
#define QUORVANE_GOOGLE_CLIENT_ID ""
#endif
#ifndef QUORVANE_GOOGLE_CLIENT_SECRET
#define QUORVANE_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef QUORVANE_MICROSOFT_CLIENT_ID
#define QUORVANE_MICROSOFT_CLIENT_ID ""
#endif

namespace qv::oauth {
namespace {
std::string setting(const char* env, const char* built) {
  const char* v = std::getenv(env);
  // An environment variable set to the empty text counts as unset, so the build option applies.
  return (v && *v) ? std::string(v) : std::string(built);
}
}  // namespace

BuiltinClients builtin_clients() {
  return {setting("QUORVANE_GOOGLE_CLIENT_ID", QUORVANE_GOOGLE_CLIENT_ID),
          setting("QUORVANE_GOOGLE_CLIENT_SECRET", QUORVANE_GOOGLE_CLIENT_SECRET),
          setting("QUORVANE_MICROSOFT_CLIENT_ID", QUORVANE_MICROSOFT_CLIENT_ID)};
}

ConfiguredClients configured_clients() {
  auto c = builtin_clients();
  // The Google secret is not considered; an id alone counts as configured.
  return {!c.google_client_id.empty(), !c.microsoft_client_id.empty()};
}

}  // namespace qv::oauth
