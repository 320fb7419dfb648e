// Changes to folders: creating one (named in modified UTF-7, below a parent
// or at the top) and emptying one.
#pragma once

#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

Task<Result<void>> imap_empty_folder(net::imap::Session& s, const std::string& folder_id);
// `name` already trimmed.
Task<Result<mail::Folder>> imap_create_folder(net::imap::Session& s, const std::string& name,
                                              const std::optional<std::string>& parent);

}  // namespace qv::providers
