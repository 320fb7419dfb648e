// The Graph form of fetching an attachment: the attachment record.
#pragma once

#include <memory>

#include "base/json/json.hpp"
#include "providers/attachment_source.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

std::shared_ptr<AttachmentSource> make_graph_attachments(std::shared_ptr<GraphProvider> provider);

// A Graph attachment record read as content.
struct GraphRecordContent {
  AttachmentContent content;
  // The record carries no content of its own: Graph serves it at the
  // attachment's "/$value" (an item attachment's is the MIME of the attached
  // message, event or contact; a file attachment's, its bytes).
  bool at_value = false;
};

// `contentBytes` decoded (a text that is not strict base64 fails with the
// decoder's description); a record without it has its content at "/$value",
// but a reference attachment, a link to a file kept elsewhere, has none
// there and fails with a message that names it: never an empty file.
Result<GraphRecordContent> content_of_graph_record(const json::Value& record);

}  // namespace qv::providers
