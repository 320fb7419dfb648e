#include "attachments/fetch.hpp"

#include "providers/provider.hpp"

namespace qv::attachments {

Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed) {
  // The provider is held by this frame until the attachment is in hand.
  co_return co_await provider->attachments()->fetch(folder_id, message_id, attachment_id, listed);
}

}  // namespace qv::attachments
