/*
 * Lets the page call the shell: it reads the menu state and the signature library from JSON,
 * builds the about-box record, and lists the shell's commands for the dispatcher's table. The menu
 * state reader takes either an object keyed by name or an array in field order, and both forms go
 * through the same per-index read_field. The signature reader hands the whole value to the
 * settings code. Each command row binds a name to a window, menu or settings function, together
 * with the arguments and state that function takes.
 */
#include <array>
#include <string_view>

#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "base/core/build_info.hpp"
#include "menu/menu_state.hpp"
#include "settings/signatures.hpp"
#include "windows/windows.hpp"

namespace qv::json {

// The menu state: an object with all seven keys (others ignored), or an
// array of exactly seven values in declared order.
template <>
struct FromJson<menu::MenuState> {
  // This order is the array form's order and also the index read_field switches on; a new field
  // needs a name here, a larger size and a case below, or the array form would read it as
  // selection.
  static constexpr std::array<std::string_view, 7> kFields = {
      "sidebar", "unreadOnly", "threading", "theme", "lightReader", "lightReaderAvailable", "selection"};

  // Reads field `i` of the declared order into `s`.
  static Expected<void, std::string> read_field(menu::MenuState& s, std::size_t i, const Value& v) {
    switch (i) {
      case 0: {
        QV_TRY(s.sidebar, json::read<bool>(v));
        break;
      }
      case 1: {
        QV_TRY(s.unread_only, json::read<bool>(v));
        break;
      }
      case 2: {
        QV_TRY(s.threading, json::read<bool>(v));
        break;
      }
      case 3: {
        QV_TRY(s.theme, json::read<std::string>(v));
        break;
      }
      case 4: {
        QV_TRY(s.light_reader, json::read<bool>(v));
        break;
      }
      case 5: {
        QV_TRY(s.light_reader_available, json::read<bool>(v));
        break;
      }
      // Only index 6 reaches here, since both callers pass an index below kFields.size().
      default: {
        QV_TRY(s.selection, json::read<uint32_t>(v));
        break;
      }
    }
    return {};
  }

  static Expected<menu::MenuState, std::string> read(const Value& v) {
    menu::MenuState s;
    if (v.is_object()) {
      std::array<bool, kFields.size()> seen{};
      // Each member is matched against every name; a member with no matching name is skipped, so
      // unknown keys never fail the read.
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
          if (it.key() != kFields[i]) continue;
          // The first value of the wrong type ends the read with that error, and the partly filled
          // state is dropped.
          if (auto r = read_field(s, i, it.value()); !r) return unexpected(std::move(r).error());
          seen[i] = true;
        }
      }
      // Missing keys are checked only after every present one was read, so a bad value is reported
      // before an absent key; {"sidebar": true} reports "unreadOnly", the first missing name in
      // declared order.
      for (std::size_t i = 0; i < kFields.size(); ++i)
        if (!seen[i]) return unexpected(missing_field(kFields[i]));
      return s;
    }
    if (v.is_array()) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        // A short array fails at the first index it lacks: five values that all read well give
        // "invalid length 5".
        if (i >= v.size())
          return unexpected("invalid length " + std::to_string(i) + ", expected struct MenuState with 7 elements");
        if (auto r = read_field(s, i, v[i]); !r) return unexpected(std::move(r).error());
      }
      // A long array is reported only after its first seven values read well; eight values give
      // "invalid length 8".
      if (v.size() > kFields.size())
        return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
      return s;
    }
    return unexpected(invalid_type(v, "struct MenuState"));
  }
};

// The signature library travels in the form of its file.
template <>
struct FromJson<settings::SignatureSettings> {
  static Expected<settings::SignatureSettings, std::string> read(const Value& v) {
    return settings::read_signature_settings(v);
  }
};

}  // namespace qv::json

namespace qv::commands {
using namespace qv::cmd;

namespace {
// What the about box shows; `update_server` is none when this build has no
// update server.
struct AppInfo {
  std::string version;
  std::string build;
  std::optional<std::string> update_server;
};
constexpr std::string_view record_name(const AppInfo&) { return "AppInfo"; }
template <class W>
void describe(const AppInfo& a, W& w) {
  w.member("version", a.version);
  w.member("build", a.build);
  w.member("updateServer", a.update_server);
}

Result<AppInfo> app_info(const std::shared_ptr<AppHandle>& app) {
  AppInfo info{app->version(), std::string(kBuildId), std::nullopt};
  auto server = app->update_server();
  // An empty server text means this build has none, so updateServer goes out as none rather than
  // as an empty string.
  if (!server.empty()) info.update_server = std::move(server);
  return info;
}

// This platform has no preview sound for the new-mail notification.
Result<void> play_sound(const std::shared_ptr<AppHandle>&, const std::string&) { return {}; }

Result<settings::SignatureSettings> get_signatures(const std::shared_ptr<AppHandle>& app) {
  return settings::load_signatures(*app);
}
Result<void> save_signatures(const std::shared_ptr<AppHandle>& app, const settings::SignatureSettings& s) {
  return settings::save_signatures(*app, s);
}
}  // namespace

// The window commands reach the shell's windows through the managed state
// WindowSystem, read after their JSON arguments so argument errors come first.
std::vector<CommandEntry> shell_commands() {
  using windows::WindowSystem;
  return {
      task("open_compose_window", windows::open_compose_window, Handle{}, Arg<std::string>{"id"},
           State<WindowSystem>{"windows"}),
      on_main("focus_compose_window", windows::focus_compose_window, Handle{}, Arg<std::string>{"id"},
              State<WindowSystem>{"windows"}),
      task("open_settings_window", windows::open_settings_window, Handle{}, Arg<std::string>{"tab"},
           State<WindowSystem>{"windows"}),
      on_main("focus_main_window", windows::focus_main_window, Handle{}),
      on_main("update_menu_state", menu::update_menu_state, Handle{}, Arg<menu::MenuState>{"state"}),
      on_main("app_info", app_info, Handle{}),
      on_main("play_sound", play_sound, Handle{}, Arg<std::string>{"name"}),
      on_main("get_signatures", get_signatures, Handle{}),
      on_main("save_signatures", save_signatures, Handle{}, Arg<settings::SignatureSettings>{"settings"}),
  };
}

}  // namespace qv::commands
