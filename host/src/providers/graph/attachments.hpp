// The Graph form of fetching an attachment: the attachment record.
#pragma once

#include <memory>

#include "base/json/json.hpp"
#include "providers/attachment_source.hpp"
#include "providers/graph/graph_provider.hpp"

namespace qv::providers {

std::shared_ptr<AttachmentSource> make_graph_attachments(std::shared_ptr<GraphProvider> provider);

// A Graph attachment record read as content; a `contentBytes` text that is
// not strict base64 fails with the decoder's description.
Result<AttachmentContent> content_of_graph_record(const json::Value& record);

}  // namespace qv::providers
