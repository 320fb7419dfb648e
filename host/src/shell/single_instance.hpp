// One profile is served by one running copy of the app. Each copy keeps the
// account list in memory and writes all of it on every change, so a second
// copy on the same configuration folder would undo the first one's changes.
// The copy that serves a profile holds a lock on a file in its configuration
// folder and, on a session bus, a name derived from that folder's path (so
// test profiles, each its own folder, never meet). A later start on the same
// profile asks the running copy to bring its main window forward and ends.
#pragma once

#include <filesystem>

namespace qv::shell {

enum class ProfileClaim {
  Serving,     // this copy serves the profile
  HandedOver,  // the running copy was asked to show its main window
  Busy,        // another copy serves the profile and could not be asked
};

// Claims the profile whose configuration folder is `config_dir` (made when
// missing: the lock lives there). Serving: the lock, and the bus name where
// there is a session bus, are held until the process ends; the bus name's
// requests are answered on the main context once its loop runs. A folder
// where no lock can be made (a read-only file system) does not stop a start.
ProfileClaim claim_profile(const std::filesystem::path& config_dir);

// Gives the bus name back before the process image is replaced (a restart),
// so that the new image can take it at once; the lock goes by itself then
// (close-on-exec).
void release_profile();

}  // namespace qv::shell
