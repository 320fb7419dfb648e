// Opening one authenticated IMAP session: resolve and connect, secure the
// connection (TLS, STARTTLS or none), read the greeting, log in with LOGIN
// or SASL XOAUTH2, all within the connect deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "providers/imap/imap_provider.hpp"

namespace qv::providers {

struct OpenedSession {
  std::unique_ptr<ImapSession> session;
  BrokenFlag broken;
};

// Connects and logs in within the connect deadline. `read_timeout` none:
// reads wait forever (the watcher's session). `password`: log in with it
// instead of the stored credentials.
Task<Result<OpenedSession>> open_imap_session(const ImapProvider& provider,
                                              std::optional<std::chrono::milliseconds> read_timeout,
                                              std::optional<std::string> password);

// open_imap_session with the pooled read timeout; the flag is dropped. The
// account commands check credentials with it (and send LOGOUT themselves).
Task<Result<std::unique_ptr<ImapSession>>> imap_connect_with_timeout(const ImapProvider& provider,
                                                                     std::optional<std::string> password);

// The login failure as the user reads it (always Auth).
AppError login_failure_message(const ImapProvider& provider, const ImapError& error);
AppError login_failure_message(AccountKind kind, bool has_oauth, const ImapError& error);

}  // namespace qv::providers
