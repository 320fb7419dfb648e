// The Microsoft Graph backend of one account: its token holder, its HTTP
// client, its limit of requests in flight and the well-known folder roles
// that the first folder listing finds.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/runtime/sync.hpp"
#include "mail/types.hpp"
#include "net/http/client.hpp"
#include "oauth/config.hpp"
#include "providers/account.hpp"

namespace qv::providers {

struct GraphTiming {
  // What one second of a retry wait lasts (Retry-After and the 1, 2, 4, 8 s
  // fallback are counted in these units); tests shorten it.
  std::chrono::milliseconds retry_unit{1000};
  // The silence limit of one Graph request: it fails once this long passes
  // without a byte moving.
  std::chrono::milliseconds silence{60'000};
  // The limit on a response's head, header lines that trickle in included,
  // counted from when the request has gone out whole (a large body's upload
  // is bounded by the silence and whole-request limits): the account's
  // permit is held until the head, so a gateway that keeps sending header
  // lines holds it no longer than this.
  std::chrono::milliseconds head{60'000};
  // The limit on one whole request, its body included: long enough for a
  // large message source or attachment on a slow link, but a body that
  // trickles without end cannot hold the command that waits for it.
  std::chrono::milliseconds request{600'000};
};

struct GraphSettings {
  // The Graph v1.0 endpoint, no trailing slash; every path follows it.
  std::string base = oauth::kGraphBase;
  GraphTiming timing;
  // Bound on the pages one listing follows (next-page links and child
  // folder pages together): a link that leads back to an earlier page, or
  // a server that never ends its collection, cannot keep a loop running.
  uint32_t max_pages = 10'000;
};

// The six well-known folders and the roles they give, in lookup order.
struct WellKnownFolder {
  const char* name;
  mail::FolderRole role;
};
inline constexpr WellKnownFolder GRAPH_WELL_KNOWN_FOLDERS[] = {
    {"inbox", mail::FolderRole::Inbox},    {"sentitems", mail::FolderRole::Sent},
    {"drafts", mail::FolderRole::Drafts},  {"deleteditems", mail::FolderRole::Trash},
    {"junkemail", mail::FolderRole::Junk}, {"archive", mail::FolderRole::Archive},
};

using RoleMap = std::map<std::string, mail::FolderRole>;

struct GraphProvider : std::enable_shared_from_this<GraphProvider> {
  // Token holder of the account's Microsoft credential.
  std::shared_ptr<AccessTokenSource> tokens;
  // The sign-in configuration the holder was built with.
  std::string client_id;
  std::string tenant;
  GraphSettings settings;
  // Bounds the account's Graph requests in flight: a permit is held from
  // before the token fetch until the response head arrives.
  Semaphore limiter{4};

  // The well-known folder roles (folder id -> role), set at most once.
  // `roles_turn` lets one listing at a time try to fill them.
  AsyncMutex roles_turn;
  std::optional<RoleMap> well_known_roles() const;
  void set_well_known_roles(RoleMap roles);

  // The account's HTTP client, made on first use on the caller's executor.
  std::shared_ptr<net::http::Client> http(const asio::any_io_executor& ex);

 private:
  mutable std::mutex m_;
  std::optional<RoleMap> roles_;
  std::shared_ptr<net::http::Client> http_;
};

// Client id: the record's, else the built-in Microsoft application id;
// tenant: the record's, else "common".
std::shared_ptr<GraphProvider> new_graph_provider(const AccountSettings& account, CredentialSource* credentials,
                                                  const GraphSettings& settings = {});

}  // namespace qv::providers
