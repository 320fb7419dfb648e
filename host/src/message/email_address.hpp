// The address record a compose window sends is the mail records' own
// EmailAddress: an optional display name and an address.
#pragma once

#include "mail/types.hpp"

namespace qv::message {
using EmailAddress = mail::EmailAddress;
}  // namespace qv::message
