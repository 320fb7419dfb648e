// The folder list of an IMAP account: one LIST of every mailbox, the
// display names decoded, the nesting depth, the special roles, and the
// message counts.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

// The role a folder's whole listed name gives it ("Sent Items": sent).
std::optional<mail::FolderRole> mailbox_role_by_name(std::string_view name);

Task<Result<std::vector<mail::Folder>>> imap_list_folders(net::imap::Session& s);

}  // namespace qv::providers
