#include "attachments/desktop.hpp"

#include <system_error>

#include "platform/folders.hpp"
#include "platform/opener.hpp"

namespace qv::attachments {

Desktop system_desktop() {
  Desktop d;
  d.downloads = []() -> Expected<std::filesystem::path, std::string> {
    auto dir = platform::download_dir();
    if (!dir) return dir;
    // A Downloads folder that is not there is not made: the user removed it.
    std::error_code ec;
    if (!std::filesystem::is_directory(*dir, ec)) return unexpected(std::string("unknown path"));
    return dir;
  };
  d.open = [](const std::filesystem::path& p) { return platform::open_with_default_app(p); };
  d.reveal = [](const std::filesystem::path& p) { return platform::reveal_in_file_manager(p); };
  return d;
}

}  // namespace qv::attachments
