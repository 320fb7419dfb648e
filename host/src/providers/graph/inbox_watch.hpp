// Four values of a Microsoft account's Inbox, read in two Graph requests: a
// new message, a message leaving and a change of read state each change at
// least one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <memory>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"
#include "providers/graph/graph_provider.hpp"
#include "providers/inbox_watch.hpp"

namespace qv::providers {

struct InboxSnapshot {
  std::string folder_id;
  uint32_t total_count = 0;
  uint32_t unread_count = 0;
  std::optional<std::string> newest_id;
  bool operator==(const InboxSnapshot&) const = default;
};

// A Graph count member: a non-negative JSON integer, its low 32 bits; a
// missing, negative, fractional or non-numeric value is 0.
uint32_t graph_count(const json::Value& object, const char* key);

// The snapshot from the folder answer and the newest-message answer.
InboxSnapshot snapshot_from(const json::Value& folder, const json::Value& messages);

// GET /me/mailFolders/inbox (id and counts), then GET the Inbox's newest
// message id; the second request is not sent when the first fails. Errors
// are those of the Graph request layer, unchanged.
Task<Result<InboxSnapshot>> graph_inbox_snapshot(GraphProvider& graph);

// The Graph watch step: a snapshot every poll interval, a signal when two
// consecutive ones differ (the first of a cycle is the baseline).
std::shared_ptr<InboxWatch> make_graph_inbox_watch(std::shared_ptr<GraphProvider> provider);

}  // namespace qv::providers
