// Whole messages: one message's source with its flags, and the prefetch of
// several messages' details at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/flag_color.hpp"
#include "mail/types.hpp"
#include "net/imap/session.hpp"

namespace qv::providers {

// Messages larger than this are not prefetched.
inline constexpr uint32_t kPrefetchMaxSize = 1'048'576;

struct FetchedMessage {
  std::string raw;
  bool unread = true;
  std::optional<mail::FlagColor> flag_color;
};

Task<Result<FetchedMessage>> imap_fetch_full_message(net::imap::Session& s, const std::string& folder_id,
                                                     const std::string& message_id,
                                                     std::optional<uint32_t> listed = std::nullopt);
// A prefetched message's source, as the server sent it, with its flags.
struct PrefetchedSource {
  uint32_t uid = 0;
  std::string raw;
  std::vector<std::string> flags;
};

// The sources of the listed messages no larger than kPrefetchMaxSize. They
// are parsed by prefetched_details once the session is given back: a
// stranger's message may take the parser a while, and the session is the
// person's own (the next listing waits for it).
Task<Result<std::vector<PrefetchedSource>>> imap_prefetch(net::imap::Session& s, const std::string& folder_id,
                                                          const std::vector<std::string>& message_ids,
                                                          std::optional<uint32_t> listed = std::nullopt);
std::vector<mail::MessageDetail> prefetched_details(std::vector<PrefetchedSource> sources,
                                                    const std::string& folder_id);

}  // namespace qv::providers
