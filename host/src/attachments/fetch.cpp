#include "attachments/fetch.hpp"

#include "providers/mail_backend.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"

namespace qv::attachments {

Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed,
                                                 std::optional<std::string> message_id_header) {
  // The provider is held by this frame until the attachment is in hand.
  auto got = co_await provider->attachments()->fetch(folder_id, message_id, attachment_id, listed);
  if (got || !message_id_header || !providers::folder_changed(got.error())) co_return got;
  // The folder was made again, or renumbered, since the id was given: the
  // UID names another message now, or none. The message is looked for by
  // its Message-ID, and read under the UIDVALIDITY it is found under.
  auto found = co_await provider->outgoing()->find_drafts(folder_id, *message_id_header);
  if (!found) co_return fail(std::move(found).error());
  if (found->ids.empty()) co_return fail(AppError::plain("Message not found"));
  co_return co_await provider->attachments()->fetch(folder_id, found->ids.back(), attachment_id, found->uid_validity);
}

}  // namespace qv::attachments
