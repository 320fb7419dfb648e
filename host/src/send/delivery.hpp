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
struct SendServices : providers::OutgoingServices {
  // How long a Sent copy that could not be filed waits before the next try.
  std::chrono::milliseconds sent_copy_retry{20'000};
};

class SentCopies;

// The provider a send began with (hold_provider), once it was looked up.
struct HeldProvider {
  std::string account_id;
  std::shared_ptr<providers::Provider> provider = nullptr;
};

struct SendContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MailServices> mail;
  std::shared_ptr<SendServices> send;
  // The provider a send began with (hold_provider): what the send began
  // ends with it, its clean-up included. Shared by the copies of the context.
  std::shared_ptr<HeldProvider> held = nullptr;
  // Where a Sent copy that could not be filed waits (sent_copies.hpp); none:
  // it is only logged.
  std::shared_ptr<SentCopies> sent_copies = nullptr;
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

// From now on `c` (and every copy of it) keeps the account's provider once
// it is first looked up. A send holds it through its clean-up: once the
// message went, the window's draft goes through the provider that sent it,
// though the account was removed meanwhile (its provider dropped from the
// registry, its secret deleted: the connection the send used still serves).
// Nothing is looked up here: a send refused before it connects builds none.
void hold_provider(SendContext& c, const std::string& account_id);

// Succeeds once the SMTP server accepted the message; a failed Sent copy
// is logged ("[send] ...") and does not fail the command: it waits in
// `c.sent_copies` to be filed later.
Task<Result<void>> deliver_message(SendContext c, std::string account_id, message::OutgoingMessage message,
                                   std::optional<std::string> sent_folder_id);

}  // namespace qv::send
