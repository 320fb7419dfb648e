// The send-as aliases of a Gmail account signed in with OAuth, read from the
// Gmail API (the IMAP server has no way to list them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/outgoing.hpp"

namespace qv::providers {

// The usable entries of a Gmail sendAs list answer, in order: not the
// primary, not known to be unverified, with an address.
std::vector<mail::EmailAddress> gmail_send_as_addresses(const json::Value& list);

// "403 Forbidden"; a code without a standard phrase reads
// "599 <unknown status code>".
std::string status_with_reason(int status);

// "Gmail didn't list your addresses (403 Forbidden). Add them yourself."
std::string gmail_refused_text(int status);

// GET /gmail/v1/users/me/settings/sendAs on a client of the call's own (not
// the Graph backend's), with the account's Google access token.
Task<Result<std::vector<mail::EmailAddress>>> gmail_send_as(ImapProvider& p, const GmailApiSettings& api);

}  // namespace qv::providers
