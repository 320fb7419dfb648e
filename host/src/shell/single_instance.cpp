#include "shell/single_instance.hpp"

#include <algorithm>
#include <string>

#include "base/core/log.hpp"
#include "shell/shell.hpp"
#include "windows/zoom.hpp"

namespace qv::shell {

platform::Presented present_main_window() {
  // A copy that is ending (a quit under way, or its last window gone).
  Shell* shell = Shell::instance();
  if (!shell || shell->quitting() || shell->labels().empty()) return platform::Presented::Ending;
  // The main window was closed while the settings or a compose window
  // stayed open: the copy runs on, and the start brings a main window back.
  Window* main = shell->window("main");
  if (!main || !main->window) {
    const auto& configured = shell->context().windows;
    auto entry = std::find_if(configured.begin(), configured.end(), [](auto& w) { return w.label == "main"; });
    auto built = entry == configured.end() ? Expected<void, std::string>(unexpected(std::string("none configured")))
                                           : shell->build_window(*entry);
    main = built ? shell->window("main") : nullptr;
    if (!main || !main->window) {
      log::line("[shell] another start on this profile; the main window could not be opened again: {}",
                built ? std::string("gone at once") : built.error());
      return platform::Presented::Failed;
    }
    menu::apply_zoom(*shell->handle(), "main");
  }
  log::line("[shell] another start on this profile; the main window comes forward");
  gtk_window_present_with_time(GTK_WINDOW(main->window), GDK_CURRENT_TIME);
  return platform::Presented::Shown;
}

}  // namespace qv::shell
