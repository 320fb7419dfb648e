// Opening attachments and data the interface holds with the default
// application: each open writes a fresh "attachments/{uuid}/{name}" under
// the application cache folder (never removed) and hands the file's URI to
// the desktop. Programs, scripts and launchers are never opened.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "attachments/desktop.hpp"
#include "attachments/fetch.hpp"
#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"

namespace qv::attachments {

// True when the desktop would take a file of this name and content for a
// program it can run: an executable, a script, a launcher.
bool could_run_programs(std::string_view name, std::string_view data);

// The refusal of such a file.
std::string program_refusal(std::string_view name);

//   "unknown path"            no cache folder
//   the refusal               a program type (nothing is written)
//   Network error: {}         the folder or file could not be made
//   the opener's description  no application opened it (the file stays)
Task<Result<void>> open_temp_file(Runtime& runtime, Desktop desktop,
                                  Expected<std::filesystem::path, std::string> cache_dir, std::string name,
                                  std::string data);

// A fetched attachment: a calendar always opens with a calendar extension.
Task<Result<void>> open_attachment_content(Runtime& runtime, Desktop desktop,
                                           Expected<std::filesystem::path, std::string> cache_dir,
                                           AttachmentContent content);

// Data from the interface, in standard base64; "Couldn't read the
// attachment {name}" when it is not.
Task<Result<void>> open_file_data(Runtime& runtime, Desktop desktop,
                                  Expected<std::filesystem::path, std::string> cache_dir, std::string name,
                                  std::string base64_data);

}  // namespace qv::attachments
