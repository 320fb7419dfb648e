// Which address a message goes out from: the account's own address or one of
// its aliases, never anything the compose window made up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "message/email_address.hpp"

namespace qv::message {

// What the sender check reads of an account record.
struct SenderAccount {
  std::string email;
  std::string display_name;
  std::vector<EmailAddress> aliases;
};

// ASCII-only case folding: letters outside ASCII must match exactly.
bool same_address(std::string_view a, std::string_view b);

// None: the message goes out as the account's own address. Otherwise the
// alias as the account stores it, its name always present (the alias's name
// when it is not blank, else the account's display name). Fails with
// "{} isn't one of this account's addresses".
Result<std::optional<EmailAddress>> check_from_address(const SenderAccount& account,
                                                       const std::optional<EmailAddress>& from);

}  // namespace qv::message
