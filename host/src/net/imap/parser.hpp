// The IMAP response parser: pure functions over bytes, no I/O.
//
// Two steps:
//  1. `ResponseFramer` (framing.hpp) finds where one complete response ends
//     in the bytes received so far.
//  2. `parse_response` turns one complete response into a `Response`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/imap/framing.hpp"
#include "net/imap/parse_error.hpp"
#include "net/imap/types.hpp"

namespace qv::net::imap {

// Parses one complete response (as delimited by the framer, line ending
// included). Unknown untagged responses become `OtherData`, unknown FETCH
// items are skipped and named in `unknown_items`.
ParseResult<Response> parse_response(std::string_view response);
// The same, for a response one of whose literals is `external`. Its bytes
// are moved into the response only when the whole response reads: after a
// failure they are still there for `salvage_fetch`.
ParseResult<Response> parse_response(std::string_view response, ExternalLiteral* external);

// Reads what can be read of an untagged FETCH response that
// `parse_response` refused, so one message that the grammar functions
// cannot read (a body structure nested beyond `kMaxDepth`, a malformed
// item) costs its own unreadable items and not the whole command. Each item
// whose value does not parse is stepped over (parentheses counted, strings
// and literals read over, nothing recursive) and named in
// `unreadable_items`; when the items can no longer be told apart, the rest
// is given up (`rest_unreadable`). Fails when the response is not
// "* n FETCH (". With `external`, a literal that the failed reading took
// already is one of the unreadable items.
ParseResult<FetchData> salvage_fetch(std::string_view response, ExternalLiteral* external = nullptr);

// Parses a sequence set ("1:4,7,9:*"). Used for response codes and by the
// command writer's checks.
ParseResult<SeqSet> parse_seq_set(std::string_view text);

// Maximum nesting of parenthesised lists (BODYSTRUCTURE, extensions).
inline constexpr int kMaxDepth = 64;

}  // namespace qv::net::imap
