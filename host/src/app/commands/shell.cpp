#include "app/build_info.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace qv::commands {
using namespace qv::cmd;

namespace {
struct MenuStateTag {
  static constexpr const char* name = "MenuState";
};
struct SignatureSettingsTag {
  static constexpr const char* name = "SignatureSettings";
};

Result<json::Value> app_info(const std::shared_ptr<AppHandle>& app) {
  json::Value o = json::Value::object();
  o["version"] = app->version();
  o["build"] = std::string(kBuildId);
  return o;
}

// This platform has no preview sound for the new-mail notification.
Result<json::Value> play_sound(const std::shared_ptr<AppHandle>&, const std::string&) { return json::Value(nullptr); }
}  // namespace

std::vector<CommandEntry> shell_commands() {
  return {
      pending_task("open_compose_window", Handle{}, Arg<std::string>{"id"}),
      pending_sync("focus_compose_window", Handle{}, Arg<std::string>{"id"}),
      pending_task("open_settings_window", Handle{}, Arg<std::string>{"tab"}),
      pending_sync("focus_main_window", Handle{}),
      pending_sync("update_menu_state", Handle{}, Arg<PendingRecord<MenuStateTag>>{"state"}),
      sync("app_info", app_info, Handle{}),
      sync("play_sound", play_sound, Handle{}, Arg<std::string>{"name"}),
      pending_sync("get_signatures", Handle{}),
      pending_sync("save_signatures", Handle{}, Arg<PendingRecord<SignatureSettingsTag>>{"settings"}),
  };
}

}  // namespace qv::commands
