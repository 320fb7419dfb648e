// Submitting a built message over the account's SMTP server, and the rule
// that decides whether a copy is filed in Sent afterwards.
#pragma once

#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "message/mime_builder.hpp"
#include "net/smtp/client.hpp"

namespace qv::providers {

// What the SMTP step reads of the account and its secret.
struct SmtpSubmission {
  net::smtp::Server server;
  std::string login_name;  // the account's username, else its address
  std::string secret;      // password, or access token when `oauth`
  bool oauth = false;      // XOAUTH2 only; otherwise PLAIN, then LOGIN
};

// Sends the message's bytes for its envelope. Every failure reads
// "SMTP: {}" with the client's text.
Task<Result<void>> submit_over_smtp(const SmtpSubmission& submission, const message::BuiltMessage& message,
                                    const net::smtp::Settings& settings = {});

// Gmail's and Microsoft's submission servers file sent mail themselves: a
// host that is one of their mail domains or lies below one (whole labels,
// any letter case) gets no copy from us.
bool server_files_sent_mail(std::string_view smtp_host);

}  // namespace qv::providers
