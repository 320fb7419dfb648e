// What saving and opening need from the desktop: the Downloads folder, the
// default application, the file manager. The commands take the registered
// `Desktop` state, else the system's; tests register their own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/util/expected.hpp"

namespace qv::attachments {

struct Desktop {
  // The Downloads folder (made when missing), else the resolver's text ("unknown path").
  std::function<Expected<std::filesystem::path, std::string>()> downloads;
  // Opens the file with its default application; the error describes why not.
  std::function<Expected<void, std::string>(const std::filesystem::path&)> open;
  // Shows the file in the file manager.
  std::function<Expected<void, std::string>(const std::filesystem::path&)> reveal;
};

// XDG Downloads (made when missing), GIO's default application, the
// freedesktop file manager interface.
Desktop system_desktop();

}  // namespace qv::attachments
