// What the host lets go of when a compose window has gone: its step
// record and what it kept for its page; the drafts its saves left
// unconfirmed are looked for on their own from then on. And what the last
// run's end left of the compose windows' saves, finished at start.
#pragma once

#include <string_view>

#include "base/core/app_handle.hpp"

namespace qv::commands {

// Main thread, once the window is destroyed.
void compose_window_closed(AppHandle& app, std::string_view label);

// Once the app is set up: the draft saves the last run's end cut off are
// finished (send/cut_off_saves.hpp).
void finish_cut_off_saves(AppHandle& app);
// Once the app is set up: the Sent copies earlier runs could not file are
// filed once their servers answer (send/sent_copies.hpp).
void file_waiting_sent_copies(AppHandle& app);

}  // namespace qv::commands
