// The address record that a compose window sends: an optional display name
// and an address. Kept as its own small header so that the mail records'
// EmailAddress can take its place without touching the sending code.
#pragma once

#include <optional>
#include <string>

namespace qv::send {

struct EmailAddress {
  std::optional<std::string> name;
  std::string email;
  bool operator==(const EmailAddress&) const = default;
};

}  // namespace qv::send
