// A Microsoft account's messages: pages, search, whole messages, prefetch,
// raw sources, and the changes the interface makes to them (read state,
// flag colour, moving, deleting, emptying a folder).
//
// Operations on several messages send one request per message; marking,
// flagging, moving and deleting start them all together (the account's
// limit keeps four in flight), and the first failure in the order of the
// ids is the result while the other changes stand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "mail/types.hpp"
#include "net/http/client.hpp"
#include "providers/graph/graph_provider.hpp"
#include "providers/graph/request.hpp"

namespace qv::providers {

// One page of a folder, newest first ($top = limit, $skip = offset,
// $count): `total` is "@odata.count" or else offset + the page's size,
// `hasMore` whether Graph gave a next-page link, no `sync`.
Task<Result<mail::MessagePage>> graph_list_messages(GraphProvider& p, const std::string& folder_id, uint32_t offset,
                                                    uint32_t limit);

// A $search within the folder, at most 100 results; `hasMore` false.
Task<Result<mail::MessagePage>> graph_search(GraphProvider& p, const std::string& folder_id, const std::string& query);

// One whole message with its inline images as data: URLs in the HTML, for
// `use` (see preview::resolve_cid_references).
Task<Result<mail::MessageDetail>> graph_get_message(GraphProvider& p, const std::string& folder_id,
                                                    const std::string& message_id,
                                                    mail::DetailUse use = mail::DetailUse::reading);

// Whole messages in groups of 4; failed ones are left out without a trace.
Task<std::vector<mail::MessageDetail>> graph_prefetch_messages(GraphProvider& p, const std::string& folder_id,
                                                               const std::vector<std::string>& message_ids);

// The message's Internet source ("/$value"), as bytes. Shortening and
// decoding for the interface are the caller's.
Task<Result<std::string>> graph_raw_message(GraphProvider& p, const std::string& message_id);

Task<Result<void>> graph_set_read(GraphProvider& p, const std::vector<std::string>& message_ids, bool read);

// Sets (or with no colour clears) one message's flag: its colour categories
// are replaced by the one of `color`, its other categories keep their place.
Task<Result<net::http::Response>> graph_set_flag(GraphProvider& p, const std::string& message_id,
                                                 std::optional<mail::FlagColor> color);
Task<Result<void>> graph_set_flags(GraphProvider& p, const std::vector<std::string>& message_ids,
                                   std::optional<mail::FlagColor> color);

// The request that moves one message into `dest_folder_id`.
GraphRequest graph_move_message(const GraphProvider& p, const std::string& dest_folder_id,
                                const std::string& message_id);
Task<Result<void>> graph_move_messages(GraphProvider& p, const std::vector<std::string>& message_ids,
                                       const std::string& dest_folder_id);

// Deletes the messages for good (the folder is not needed).
Task<Result<void>> graph_delete_messages(GraphProvider& p, const std::vector<std::string>& message_ids);

// Lists every message id of the folder (pages of 500) and deletes them in
// groups of 10, one group after another; a failed group ends the call.
Task<Result<void>> graph_empty_folder(GraphProvider& p, const std::string& folder_id);

}  // namespace qv::providers
