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
  bool created = false;  // the file was made, and the failure came after
};

// Creates `path` with `mode` (less the umask) and writes all of `bytes`. A
// failed write leaves what was written.
Expected<void, NewFileError> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                            unsigned mode = 0666);

// As write_new_file, but the bytes go to a hidden temporary file in the
// same folder first, which takes the name `path` only once it is complete
// (never over anything there: `exists` then). A failed write removes the
// temporary, so no cut-short file stands under the name; a process that
// ends mid-write leaves at most a hidden ".quorvane-….part". On a file
// system that takes neither RENAME_NOREPLACE nor hard links, the final name
// is created exclusively and written into instead, and removed again when
// the write fails.
Expected<void, NewFileError> write_whole_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                  unsigned mode = 0666);

}  // namespace qv::attachments
