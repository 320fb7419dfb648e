// A page of a folder's message list and a search in a folder: summaries
// with their previews, built from one FETCH of the summary items plus one
// partial fetch per preview part and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

inline constexpr const char* kSummaryItems = "(UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER])";
inline constexpr size_t kSearchMaxHits = 100;

// The summaries of fetched messages with their previews (one partial fetch
// per preview part and size), highest sequence number first, one per UID
// (a server that answers a message twice lists it once). `exists`, when
// given, follows the mailbox's count (see fetch_items).
Task<Result<std::vector<std::pair<uint32_t, mail::MessageSummary>>>> imap_fetch_summaries(
    net::imap::Session& s, std::vector<net::imap::FetchData> items, const std::string& folder_id,
    uint32_t* exists = nullptr);

// The cached page when it may be refreshed instead of fetched again.
std::optional<mail::MessagePage> reusable_cached_page(std::optional<mail::MessagePage> cached, uint32_t offset,
                                                      std::optional<uint32_t> uid_validity);

Task<Result<mail::MessagePage>> imap_list_messages(net::imap::Session& s, const std::string& folder_id, uint32_t offset,
                                                   uint32_t limit, std::optional<mail::MessagePage> cached);

Task<Result<mail::MessagePage>> imap_search(net::imap::Session& s, const std::string& folder_id,
                                            const std::string& query);

}  // namespace qv::providers
