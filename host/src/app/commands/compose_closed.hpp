// What the host lets go of when a compose window has gone: its step
// record and what it kept for its page; the drafts its saves left
// unconfirmed are looked for on their own from then on.
#pragma once

#include <string_view>

#include "base/core/app_handle.hpp"

namespace qv::commands {

// Main thread, once the window is destroyed.
void compose_window_closed(AppHandle& app, std::string_view label);

}  // namespace qv::commands
