// The IMAP form of fetching an attachment: the whole message (BODY.PEEK[],
// so it stays unread) on the primary pooled session, parsed, and the part
// at the attachment's position.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "providers/attachment_source.hpp"
#include "providers/imap/imap_provider.hpp"

namespace qv::mime {
class Part;
}

namespace qv::providers {

std::shared_ptr<AttachmentSource> make_imap_attachments(std::shared_ptr<ImapProvider> provider);

// An IMAP attachment id: one optional "+", then ASCII digits only, within
// 64 bits; none otherwise.
std::optional<uint64_t> parse_attachment_position(std::string_view id);

// The content of a part found in a fetched message.
AttachmentContent content_of_part(const mime::Part& part);

// "application/octet-stream" when there is no type.
std::string mime_type_or_default(const std::optional<std::string>& mime);

}  // namespace qv::providers
