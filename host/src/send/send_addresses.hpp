// The extra addresses an account's server lets it send from, for the account
// editor to offer as aliases: a Microsoft mailbox's "smtp:" proxy addresses,
// or the verified send-as aliases of a Gmail account signed in with OAuth.
// Only reads; nothing is filtered beyond what the sources mark as unusable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "message/email_address.hpp"
#include "send/send_command.hpp"

namespace qv::send {

inline constexpr const char* kCantListAddresses = "This account can't list its addresses. Add them yourself.";

// The "smtp:" entries (lower case: additional addresses; "SMTP:" is the
// primary) of a GET /me?$select=proxyAddresses answer, in order, no names.
std::vector<EmailAddress> proxy_send_addresses(const json::Value& me);

// The usable entries of a Gmail sendAs list answer, in order: not the
// primary, not known to be unverified, with an address.
std::vector<EmailAddress> gmail_send_as_addresses(const json::Value& list);

// "403 Forbidden"; a code without a standard phrase reads
// "599 <unknown status code>".
std::string status_with_reason(int status);

// "Gmail didn't list your addresses (403 Forbidden). Add them yourself."
std::string gmail_refused_text(int status);

// A response body as text by the charset its Content-Type names (UTF-8
// when it names none or one that is not known).
std::string response_text(std::string_view body, std::string_view content_type);

// The command: the addresses in the order their source gives them.
Task<Result<std::vector<EmailAddress>>> find_send_addresses(SendContext c, std::string account_id);

}  // namespace qv::send
