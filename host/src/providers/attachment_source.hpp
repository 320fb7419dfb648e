// One attachment of a message, fetched from the account's server, whatever
// its backend. Nothing is cached; every call fetches again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

}  // namespace qv::providers
