// One attachment of a message, fetched from the account's server: for a
// Microsoft account the Graph attachment record, for an IMAP account the
// whole message (BODY.PEEK[], so it stays unread), parsed, and the part at
// the attachment's position. Nothing is cached; every call fetches again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::providers {
class Provider;
}
namespace qv::mime {
class Part;
}

namespace qv::attachments {

struct AttachmentContent {
  std::string name;       // as the provider gives it; may be empty
  std::string mime_type;  // "type/subtype"; a Graph contentType unchanged
  std::string data;       // after transfer decoding
};

Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider,
                                                 std::string folder_id, std::string message_id,
                                                 std::string attachment_id);

// An IMAP attachment id: one optional "+", then ASCII digits only, within
// 64 bits; none otherwise.
std::optional<uint64_t> parse_attachment_position(std::string_view id);

// The content of a part found in a fetched message.
AttachmentContent content_of_part(const mime::Part& part);

// A Graph attachment record read as content; a `contentBytes` text that is
// not strict base64 fails with the decoder's description.
Result<AttachmentContent> content_of_graph_record(const json::Value& record);

// "application/octet-stream" when there is no type.
std::string mime_type_or_default(const std::optional<std::string>& mime);

}  // namespace qv::attachments
