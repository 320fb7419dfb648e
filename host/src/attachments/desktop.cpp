#include "attachments/desktop.hpp"

#include <system_error>

#include "platform/folders.hpp"
#include "platform/opener.hpp"

namespace qv::attachments {

Desktop system_desktop() {
  Desktop d;
  d.downloads = [] { return platform::ready_download_dir(); };
  d.open = [](const std::filesystem::path& p) { return platform::open_with_default_app(p); };
  d.reveal = [](const std::filesystem::path& p) { return platform::reveal_in_file_manager(p); };
  return d;
}

}  // namespace qv::attachments
