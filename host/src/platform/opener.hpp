// Handing files to the desktop through GIO, never through a shell: open a
// file with its default application (by its file:// URI), and show a file
// in the file manager (org.freedesktop.FileManager1.ShowItems, else the
// folder opened with its default application).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/expected.hpp"

namespace qv::platform {

// The default application of the file's type opens it; the error is GIO's
// description.
Expected<void, std::string> open_with_default_app(const std::filesystem::path& file);

// Shows the file selected in the file manager, else opens its folder.
Expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file);

// The content types the desktop gives a file of this name and content: the
// guess from the name alone and the guess from name and content together.
std::vector<std::string> guess_content_types(std::string_view name, std::string_view data);

// True when `type` is `ancestor` or a subclass of it (shared-mime-info).
bool content_type_is_a(const std::string& type, const std::string& ancestor);

}  // namespace qv::platform
