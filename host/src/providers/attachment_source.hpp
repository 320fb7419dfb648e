// One attachment of a message, fetched from the account's server, whatever
// its backend. Nothing is cached; every call fetches again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::providers {

struct AttachmentContent {
  std::string name;       // as the provider gives it; may be empty
  std::string mime_type;  // "type/subtype"; a Graph contentType unchanged
  std::string data;       // after transfer decoding
};

class AttachmentSource {
 public:
  virtual ~AttachmentSource() = default;
  // `listed`: the UIDVALIDITY the message id was listed under, when known
  // (see MailBackend).
  virtual Task<Result<AttachmentContent>> fetch(const std::string& folder_id, const std::string& message_id,
                                                const std::string& attachment_id, std::optional<uint32_t> listed) = 0;

  // Several attachments of one message, in the order asked: fails as a
  // whole only when the message could not be read; a part that is not there
  // fails alone. A backend that reads the whole message for one part (IMAP)
  // reads it once here, whatever the number of parts; one that reads each
  // part by itself (Graph) does so.
  virtual Task<Result<std::vector<Result<AttachmentContent>>>> fetch_parts(
      const std::string& folder_id, const std::string& message_id, const std::vector<std::string>& attachment_ids,
      std::optional<uint32_t> listed) {
    std::vector<Result<AttachmentContent>> out;
    for (const auto& id : attachment_ids) out.push_back(co_await fetch(folder_id, message_id, id, listed));
    co_return out;
  }
};

}  // namespace qv::providers
