// Creating a file that did not exist: O_CREAT|O_EXCL|O_NOFOLLOW, so a name
// taken meanwhile, or a link planted at it, is never written through; the
// mode never has an execute bit.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::attachments {

struct NewFileError {
  bool exists = false;  // something is at the path already (EEXIST)
  IoError io;
};

// Creates `path` with `mode` (less the umask) and writes all of `bytes`. A
// failed write leaves what was written.
Expected<void, NewFileError> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                            unsigned mode = 0666);

}  // namespace qv::attachments
