// The updater's operations as the interface calls them ("plugin:updater|…"):
// `check` answers the update record or null; `download_and_install` reports
// progress on the caller's channel and installs the verified package; the
// update handle ("rid") is released by `plugin:resources|close`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "shell/config/context.hpp"

namespace qv::commands {

// (clang-tidy 14 takes the implicit members of a record holding a json::Value
// for ones that may throw.)
struct UpdaterCall {  // NOLINT(bugprone-exception-escape)
  std::string op;     // the part after "plugin:updater|"
  json::Value args;
  Reply reply;
  // Sends one message on the channel the call names in `onEvent`: an event
  // of that name to the calling window.
  std::function<void(const std::string& event, json::Value message)> send;
  // Runs once the package is installed, with the installed executable: the
  // shell restarts the application from it once every compose window has
  // settled. The call answers no more, unless the restart is called off.
  std::function<void(std::filesystem::path)> restart;
};

// The answer of an install whose restart a compose window called off (the
// user kept it): the new program is in place and runs from the next start.
inline constexpr const char* kRestartCalledOffText =
    "The update is installed. It takes effect the next time Quorvane starts.";

// Runs an updater operation with the build's settings and version.
void run_updater(std::shared_ptr<AppHandle> app, const UpdaterSettings& settings, const SemVer& current,
                 UpdaterCall call);

// Releases an update handle; false when `rid` holds none.
bool close_update_resource(uint64_t rid);

// The event that carries the messages of an `onEvent` channel: the name the
// page gave, or "__channel__:<id>" for a channel given by number ({"id": n} too).
std::optional<std::string> channel_event(const json::Value& v);

}  // namespace qv::commands
