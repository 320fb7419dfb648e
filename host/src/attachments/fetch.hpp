// One attachment of a message, fetched from the account's server through
// its backend's attachment source (providers/attachment_source.hpp). Nothing
// is cached; every call fetches again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "providers/attachment_source.hpp"

namespace qv::providers {
class Provider;
}

namespace qv::attachments {

using providers::AttachmentContent;

// `listed`: the UIDVALIDITY the message id was listed under; the message
// is read only under it. `message_id_header` (with its angle brackets): the
// message's Message-ID, when it is also named by it (a compose window's
// draft): once the folder's UIDVALIDITY is another, the message is the one
// of the folder that carries it (the newest, when several do), and there
// is none when no message does.
Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed = std::nullopt,
                                                 std::optional<std::string> message_id_header = std::nullopt);

}  // namespace qv::attachments
