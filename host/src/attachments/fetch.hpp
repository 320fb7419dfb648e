// Attachments of a message, fetched from the account's server through its
// backend's attachment source (providers/attachment_source.hpp). Nothing
// is cached; every call fetches again, but the parts one call asks for are
// taken from one read of their message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// of the folder that carries it, when exactly one does
// (providers::only_message). The parts are answered in the order asked,
// each on its own (a part that is not there fails alone); the whole fails
// when the message could not be read.
Task<Result<std::vector<Result<AttachmentContent>>>> fetch_attachments(
    std::shared_ptr<providers::Provider> provider, std::string folder_id, std::string message_id,
    std::vector<std::string> attachment_ids, std::optional<uint32_t> listed = std::nullopt,
    std::optional<std::string> message_id_header = std::nullopt);

// One attachment, as fetch_attachments reads it.
Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed = std::nullopt,
                                                 std::optional<std::string> message_id_header = std::nullopt);

}  // namespace qv::attachments
