// A Microsoft account's folders: the folder tree walk with the well-known
// roles, and folder creation.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "mail/types.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

// The id of one well-known folder with its role; none on any failure.
Task<std::optional<std::pair<std::string, mail::FolderRole>>> graph_well_known_folder_id(GraphProvider& p,
                                                                                         WellKnownFolder folder);

// The account's folders, three levels below the top at most, each with the
// role of the well-known folder it is. Pages are walked depth first (a
// stack of pending pages), so a page's folders are followed by the subtree
// of its last folder with children. Next-page links must stay on the Graph
// origin, and the walk follows at most `settings.max_pages` pages.
Task<Result<std::vector<mail::Folder>>> graph_list_folders(GraphProvider& p);

// Creates a folder under `parent_id` (or at the top level) with the already
// trimmed name and answers its record (depth 0, no role, even for a child).
Task<Result<mail::Folder>> graph_create_folder(GraphProvider& p, const std::string& name,
                                               const std::optional<std::string>& parent_id);

}  // namespace qv::providers
