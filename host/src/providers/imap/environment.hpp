// What every IMAP connection of the host shares: the time limits, the TLS
// configuration, the credential source and the clock. Tests shorten the
// limits and drive the clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "net/stream.hpp"
#include "net/tls.hpp"
#include "providers/account.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

struct ImapTiming {
  // Connect, TLS and login of one session must finish within this.
  std::chrono::milliseconds connect_deadline{30'000};
  // How long a pooled session's read may stay without data.
  std::chrono::milliseconds read_timeout{60'000};
  // How many read timeouts one command of a pooled session may take with
  // its whole answer; each MiB of a message appended or fetched whole adds
  // one more (see net::imap::SessionOptions).
  int command_read_timeouts = 3;
  // A session handed out less than this many whole seconds ago is reused
  // without a check.
  std::chrono::seconds reuse_window{20};
  // Bound on the liveness NOOP of an idle session.
  std::chrono::milliseconds noop_deadline{10'000};
  net::KeepAlive keepalive;
};

struct ImapEnvironment {
  ImapTiming timing;
  std::shared_ptr<net::TlsClientContext> tls;
  std::shared_ptr<CredentialSource> credentials;
  // The Graph endpoint and time limits of Microsoft accounts.
  GraphSettings graph;
  // The monotonic clock of the pool (tests step it).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace qv::providers
