// An attached message (a message/rfc822 part) as the sender wrote it: its
// content's bytes where they lie in the source the parser read. GMime parses
// such a part into a message of its own and keeps none of its bytes; writing
// that message back loses what did not parse as one (a header block running
// into the body, content that is no message at all, binary, a leading mbox
// "From " line) and turns every CR LF into LF. So the content is found in
// the source: from the end of the part's own header block to the boundary
// line that ended the parser's reading of it, the line break before that
// line being the boundary's (RFC 2046 section 5.1.1), as the parser ends
// every part. That line is looked for only after the last thing the parser
// read inside the part: an attached message whose own multipart reuses a
// boundary of one around it (a generator with a fixed boundary wrapping
// its own message writes this) holds lines that look like the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GMimeObject GMimeObject;  // NOLINT(bugprone-reserved-identifier)

namespace qv::mime {

// The boundary of one multipart around a part, and the place in the same
// table of the multipart around that one (none at the top). A table
// rather than a chain of owners: a message may nest multiparts thousands
// deep, and no release may recurse that far.
struct EnclosingBoundary {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::string delimiter;  // "--" + the boundary
  size_t outer = kNone;
};

// Where a part lies: the bytes the parser read, and the innermost of the
// multiparts it is inside (kNone at the top) in the message's table.
struct PartPlace {
  std::string_view source;
  std::shared_ptr<const std::vector<EnclosingBoundary>> table;
  size_t innermost = EnclosingBoundary::kNone;
};

// The content of the message/rfc822 part `part` (a GMimeMessagePart) in
// `place.source`; none when the part's place cannot be told (no header of
// its own nor of the message in it, as a bare part of a digest may be).
std::optional<std::string_view> attached_message_source(GMimeObject* part, const PartPlace& place);

}  // namespace qv::mime
