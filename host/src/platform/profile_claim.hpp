// One profile is served by one running copy of the app. Each copy keeps the
// account list in memory and writes all of it on every change, so a second
// copy on the same configuration folder would undo the first one's changes.
// The copy that serves a profile holds a lock on a file in its configuration
// folder and, on a session bus, a name derived from that folder's path (so
// test profiles, each its own folder, never meet). A later start on the same
// profile asks the running copy to bring its main window forward and ends;
// a later start made while the running copy ends waits for it to end, and
// serves the profile then.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace qv::platform {

// What the running copy offers a later start on the session bus: one
// method, Present, which brings its main window forward. A copy that is
// ending answers it with the error named here.
inline constexpr const char* kProfileObjectPath = "/com/quorvane/app/Instance";
inline constexpr const char* kProfileInterface = "com.quorvane.app.Instance";
inline constexpr const char* kProfileEndingError = "com.quorvane.app.Instance.Error.Ending";

// The session-bus name of the profile whose configuration folder is `dir`.
std::string profile_bus_name(const std::filesystem::path& dir);

enum class ProfileClaim {
  Serving,     // this copy serves the profile
  HandedOver,  // the running copy was asked to show its main window
  Busy,        // another copy serves the profile and could not be asked
};

// The serving copy's answer to a later start's Present.
enum class Presented {
  Shown,   // its main window came forward
  Ending,  // it is ending (a quit under way, or its last window gone)
  Failed,  // its main window could not be shown
};

struct ClaimLimits {
  // How long a later start waits for the running copy's answer: its main
  // loop may still be busy starting. A copy that has not answered by then
  // does not answer.
  std::chrono::milliseconds answer{10000};
  // The lock and the bus name disagree only for moments: a copy that has
  // taken the lock and not yet the name (it takes it once its main loop
  // runs), or one that ended (its lock went with it) before the bus saw
  // its connection close. Those moments are waited out, this long at most.
  // A copy that says it is ending is waited for however long its quit
  // takes (a save it waits for, its question open): this span counts from
  // its last word.
  std::chrono::milliseconds settle{10000};
  // The pause between two looks at the lock.
  std::chrono::milliseconds step{50};
};

// Claims the profile whose configuration folder is `config_dir` (made when
// missing: the lock lives there). Serving: the lock, and the bus name where
// there is a session bus, are held until the process ends; the bus name's
// requests are answered by `present` on the main context once its loop
// runs. A folder where no lock can be made (a read-only file system) does
// not stop a start. Without a session bus the lock alone keeps the
// profile, and a later start can only say that the app is running.
ProfileClaim claim_profile(const std::filesystem::path& config_dir, std::function<Presented()> present,
                           const ClaimLimits& limits = {});

// Gives the bus name back before the process image is replaced (a restart),
// so that the new image can take it at once; the lock goes by itself then
// (close-on-exec).
void release_profile();

}  // namespace qv::platform
