// Mailboxes of the message's headers: a checked address with an optional
// display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/core/error.hpp"
#include "message/email_address.hpp"

namespace qv::message {

struct Mailbox {
  std::optional<std::string> name;
  std::string address;  // exactly as written: no case change, no trimming
};

// Why an address is refused: "Missing domain or user", "Invalid email user"
// or "Invalid email domain"; none when it is a valid address.
std::optional<std::string_view> address_problem(std::string_view address);

// The mailbox of an address; fails with "Invalid address {}: {}".
Result<Mailbox> mailbox_from_address(const EmailAddress& address);

// A draft's mailbox: a valid address as `mailbox_from_address` makes it; any
// other text (an address half typed, "bob@@example") is kept as typed, as
// one quoted string, so that saving a draft never fails on an address and
// the text comes back when the draft is opened. Control characters, line
// breaks included, become spaces.
Mailbox draft_mailbox(const EmailAddress& address);

// The mailbox as it stands in a header: the display name (as a phrase) and
// the address in angle brackets, or the bare address when there is no name
// (an address that is none yet keeps its angle brackets).
// `column`: what its line holds before it, `after`: what follows it on the
// line (a list's ","), so that a line holding encoded words stays within
// 76 characters.
std::string format_mailbox(const Mailbox& m, size_t column = 0, size_t after = 0);

}  // namespace qv::message
