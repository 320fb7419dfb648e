#include "attachments/fetch.hpp"

#include "providers/mail_backend.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"

namespace qv::attachments {

Task<Result<std::vector<Result<AttachmentContent>>>> fetch_attachments(std::shared_ptr<providers::Provider> provider,
                                                                       std::string folder_id, std::string message_id,
                                                                       std::vector<std::string> attachment_ids,
                                                                       std::optional<uint32_t> listed,
                                                                       std::optional<std::string> message_id_header) {
  // The provider is held by this frame until the attachments are in hand.
  auto got = co_await provider->attachments()->fetch_parts(folder_id, message_id, attachment_ids, listed);
  if (got || !message_id_header || !providers::folder_changed(got.error())) co_return got;
  // The folder was made again, or renumbered, since the id was given: the
  // UID names another message now, or none. The message is looked for by
  // its Message-ID, and read under the UIDVALIDITY it is found under.
  auto found = co_await provider->outgoing()->find_drafts(folder_id, *message_id_header);
  if (!found) co_return fail(std::move(found).error());
  auto one = providers::only_message(*found);
  if (!one) co_return fail(std::move(one).error());
  if (!*one) co_return fail_plain("Message not found");
  co_return co_await provider->attachments()->fetch_parts(folder_id, **one, attachment_ids, found->uid_validity);
}

Task<Result<AttachmentContent>> fetch_attachment(std::shared_ptr<providers::Provider> provider, std::string folder_id,
                                                 std::string message_id, std::string attachment_id,
                                                 std::optional<uint32_t> listed,
                                                 std::optional<std::string> message_id_header) {
  std::vector<std::string> ids{std::move(attachment_id)};
  auto got = co_await fetch_attachments(std::move(provider), std::move(folder_id), std::move(message_id),
                                        std::move(ids), listed, std::move(message_id_header));
  if (!got) co_return fail(std::move(got).error());
  co_return std::move(got->front());
}

}  // namespace qv::attachments
