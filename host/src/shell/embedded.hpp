// What the build embeds into the executable: the interface's files from
// dist/, the configuration texts from host/config and the page scripts.
#pragma once

#include <string_view>
#include <vector>

#include "shell/config/context.hpp"

namespace qv::shell::embedded {

std::vector<EmbeddedFile> interface_files();
std::string_view app_json();
std::string_view capabilities_json();
std::string_view bridge_script();    // page/bridge.js
std::string_view plugin_scripts();   // page/plugins.js
std::string_view window_icon_png();  // host/icons/128x128@2x.png

}  // namespace qv::shell::embedded
