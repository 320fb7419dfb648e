// The credential store: one text per entry name, under the service
// `com.quorvane.app`, kept by the Secret Service (libsecret).
#pragma once

#include <string>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::platform {

// The text stored under `entry`. A missing entry fails with Auth
// "no stored credentials (No matching entry found in secure storage)".
Result<std::string> keyring_get(std::string_view entry);
// Stores `secret` under `entry`, replacing an earlier text.
Result<void> keyring_set(std::string_view entry, std::string_view secret);
// Removes the entry; every failure, a missing entry included, is ignored.
void delete_credential(std::string_view entry);

}  // namespace qv::platform
