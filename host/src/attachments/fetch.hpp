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

Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed = std::nullopt);

}  // namespace qv::attachments
