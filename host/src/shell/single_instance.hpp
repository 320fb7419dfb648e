// The running copy's side of one profile, one copy (platform/profile_claim.hpp
// holds the lock and the bus name): a later start on the same profile asks
// this copy to bring its main window forward.
#pragma once

#include "platform/profile_claim.hpp"

namespace qv::shell {

// A later start's request (main context): the main window comes forward,
// opened again when only the settings or a compose window was left open.
// A copy that is ending does not take the start: the later start waits for
// it to end instead.
platform::Presented present_main_window();

}  // namespace qv::shell
