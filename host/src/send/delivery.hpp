// Delivering a message for the Send button: check the sender, then hand it to
// the account's backend (an IMAP account submits it over its SMTP server and
// files the same bytes in Sent; Graph sends and files it itself).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "message/outgoing_message.hpp"
#include "providers/outgoing.hpp"

namespace qv {
struct AccountConfig;
struct AppState;
struct MailServices;
namespace providers {
class Provider;
}
}  // namespace qv

namespace qv::send {

// What sending draws from outside the account: the SMTP client's settings
// (time limits, extra trusted roots), the builder's environment and the
// Gmail API endpoint, which the backends read. Tests register their own;
// otherwise the defaults serve.
struct SendServices : providers::OutgoingServices {};

struct SendContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MailServices> mail;
  std::shared_ptr<SendServices> send;
  // The provider a send began with (hold_provider), for the account
  // `held_for`: what the send began ends with it, its clean-up included.
  std::shared_ptr<providers::Provider> held = nullptr;
  std::string held_for = {};
};

// The account's live provider from the registry (built on first use), or
// the one `c` holds for it; the only error is AccountNotFound.
Task<Result<std::shared_ptr<providers::Provider>>> account_provider(const SendContext& c,
                                                                    const std::string& account_id);

// The account record as `find_account` copies it (under the account list's
// read lock, released before anything else happens), with `message.from`
// replaced by the sender check's answer; fails when the sender is not one of
// the account's addresses. An unknown account is left for the provider
// look-up to report.
Task<Result<std::optional<AccountConfig>>> account_for_sender(AppState& state, const std::string& id,
                                                              message::OutgoingMessage& message);

// Keeps the account's provider in `c` from now on. A send holds it through
// its clean-up: once the message went, the window's draft goes through the
// provider that sent it, though the account was removed meanwhile (its
// provider dropped from the registry, its secret deleted: the connection
// the send used still serves).
Task<void> hold_provider(SendContext& c, const std::string& account_id);

// Succeeds once the SMTP server accepted the message; a failed Sent copy
// is reported on stderr ("[send] ...") and does not fail the command.
Task<Result<void>> deliver_message(SendContext c, std::string account_id, message::OutgoingMessage message,
                                   std::optional<std::string> sent_folder_id);

}  // namespace qv::send
