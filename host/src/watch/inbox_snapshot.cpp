/*
 * Takes a snapshot of the Graph Inbox from two requests, the folder's id and counters and the id
 * of its newest message, and turns the JSON into an InboxSnapshot that treats absent or mistyped
 * fields as defaults.
 */
#include "watch/inbox_snapshot.hpp"

#include "providers/graph/request.hpp"

namespace qv::watch {

// Absent keys, non-numbers, negative integers and a non-object all count as 0.
uint32_t graph_count(const json::Value& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<uint32_t>(it->get<uint64_t>());
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint32_t>(it->get<int64_t>());
  return 0;
}

InboxSnapshot snapshot_from(const json::Value& folder, const json::Value& messages) {
  InboxSnapshot s;
  // An id that is absent or not a string leaves folder_id untouched.
  if (folder.is_object())
    if (auto id = folder.find("id"); id != folder.end() && id->is_string()) s.folder_id = id->get<std::string>();
  s.total_count = graph_count(folder, "totalItemCount");
  s.unread_count = graph_count(folder, "unreadItemCount");
  if (messages.is_object())
    if (auto v = messages.find("value"); v != messages.end() && v->is_array() && !v->empty()) {
      const json::Value& first = v->front();
      if (first.is_object())
        if (auto id = first.find("id"); id != first.end() && id->is_string()) s.newest_id = id->get<std::string>();
    }
  return s;
}

Task<Result<InboxSnapshot>> graph_inbox_snapshot(providers::GraphProvider& graph) {
  auto folder = co_await providers::graph_get_json(
      graph, providers::graph_url(graph, "/me/mailFolders/inbox?$select=id,totalItemCount,unreadItemCount"));
  // The message request is not sent when the folder request fails.
  if (!folder) co_return fail(std::move(folder).error());
  // The space of the ordering goes out as %20, as the URL standard encodes
  // a space in a query.
  auto newest = co_await providers::graph_get_json(
      graph, providers::graph_url(graph, "/me/mailFolders/inbox/messages?$top=1&$select=id&$orderby=receivedDateTime%20desc"));
  if (!newest) co_return fail(std::move(newest).error());
  co_return snapshot_from(*folder, *newest);
}

}  // namespace qv::watch
