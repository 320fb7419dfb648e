// The extra addresses an account's server lets it send from, for the account
// editor to offer as aliases (see OutgoingMail::send_addresses). Only reads;
// nothing is filtered beyond what the sources mark as unusable.
#pragma once

#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "message/email_address.hpp"
#include "send/delivery.hpp"

namespace qv::send {

// The command: the addresses in the order their source gives them.
Task<Result<std::vector<message::EmailAddress>>> find_send_addresses(SendContext c, std::string account_id);

}  // namespace qv::send
