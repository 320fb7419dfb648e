#include "base/core/build_info.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "settings/signatures.hpp"
#include "windows/windows.hpp"
#include "menu/menu_state.hpp"

namespace qv::commands {
using namespace qv::cmd;

namespace {
Result<json::Value> app_info(const std::shared_ptr<AppHandle>& app) {
  json::Value o = json::Value::object();
  o["version"] = app->version();
  o["build"] = std::string(kBuildId);
  auto server = app->update_server();
  o["updateServer"] = server.empty() ? json::Value(nullptr) : json::Value(server);
  return o;
}

// This platform has no preview sound for the new-mail notification.
Result<json::Value> play_sound(const std::shared_ptr<AppHandle>&, const std::string&) { return json::Value(nullptr); }
}  // namespace

// The window commands reach the shell's windows through the managed state
// WindowSystem, read after their JSON arguments so argument errors come first.
std::vector<CommandEntry> shell_commands() {
  using windows::WindowSystem;
  return {
      task("open_compose_window", windows::open_compose_window, Handle{}, Arg<std::string>{"id"},
           State<WindowSystem>{"windows"}),
      sync("focus_compose_window", windows::focus_compose_window, Handle{}, Arg<std::string>{"id"},
           State<WindowSystem>{"windows"}),
      task("open_settings_window", windows::open_settings_window, Handle{}, Arg<std::string>{"tab"},
           State<WindowSystem>{"windows"}),
      sync("focus_main_window", windows::focus_main_window, Handle{}),
      sync("update_menu_state", menu::update_menu_state, Handle{}, Arg<menu::MenuState>{"state"}),
      sync("app_info", app_info, Handle{}),
      sync("play_sound", play_sound, Handle{}, Arg<std::string>{"name"}),
      sync("get_signatures", signatures::get_signatures_cmd, Handle{}),
      sync("save_signatures", signatures::save_signatures_cmd, Handle{},
           Arg<signatures::SignatureSettings>{"settings"}),
  };
}

}  // namespace qv::commands
