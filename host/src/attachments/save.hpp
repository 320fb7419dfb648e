// Saving an attachment into Downloads under a name nothing there has yet,
// then showing it in the file manager.
#pragma once

#include <string>

#include "attachments/desktop.hpp"
#include "attachments/fetch.hpp"
#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::attachments {

// Answers the saved file's full path (as UTF-8, ill-formed bytes as U+FFFD).
//   "unknown path"        no Downloads folder, and none can be made
//   Network error: {}     the file could not be created or written
// A reveal that fails is ignored.
Task<Result<std::string>> save_attachment_content(Runtime& runtime, Desktop desktop, AttachmentContent content);

// True when this process saved the file at `path` (the answer of a save):
// the only files a page may ask the file manager to show.
bool saved_by_this_app(const std::string& path);

}  // namespace qv::attachments
