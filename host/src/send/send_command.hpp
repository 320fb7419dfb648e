// The Send button's host command: check the sender, build the Internet
// message, submit it over the account's SMTP server and file the same bytes
// in Sent by IMAP APPEND on the account's primary pooled session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "net/smtp/client.hpp"
#include "base/runtime/runtime.hpp"
#include "message/mime_builder.hpp"
#include "message/outgoing_message.hpp"

namespace qv {
struct AccountConfig;
struct AppState;
struct MailServices;
namespace providers {
class Provider;
}
}  // namespace qv

namespace qv::send {

// Google's Gmail API endpoint (the send-as list of find_send_addresses).
struct GmailApiSettings {
  std::string base = "https://gmail.googleapis.com";  // no trailing slash
  std::chrono::milliseconds timeout{30'000};           // one request
};

// What sending draws from outside the account: the SMTP client's settings
// (time limits, extra trusted roots), the builder's environment and the
// Gmail API endpoint. Tests register their own; otherwise the defaults serve.
struct SendServices {
  smtp::Settings smtp;
  BuildEnvironment build;
  GmailApiSettings gmail;
};

struct SendContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<MailServices> mail;
  std::shared_ptr<SendServices> send;
};

// The account's live provider from the registry (built on first use); the
// only error is AccountNotFound.
Task<Result<std::shared_ptr<providers::Provider>>> account_provider(const SendContext& c,
                                                                   const std::string& account_id);

// The account record as `find_account` copies it (under the account list's
// read lock, released before anything else happens), with `message.from`
// replaced by the sender check's answer; fails when the sender is not one of
// the account's addresses. An unknown account is left for the provider
// look-up to report.
Task<Result<std::optional<AccountConfig>>> account_for_sender(AppState& state, const std::string& id,
                                                              OutgoingMessage& message);

// Answers null once the SMTP server accepted the message; a failed Sent copy
// is reported on stderr ("[send] ...") and does not fail the command.
Task<Result<json::Value>> deliver_message(SendContext c, std::string account_id, OutgoingMessage message,
                                          std::optional<std::string> sent_folder_id);

}  // namespace qv::send
