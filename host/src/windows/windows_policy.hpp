// The navigation policy every web view applies: the built-in interface and
// local development servers stay in the window, everything else is handed
// to the system (browser, telephone handler) or, for mailto, to the
// interface as `compose-mailto`. No web view ever opens a window of its own.
#pragma once

#include <string_view>

#include "base/core/app_handle.hpp"
#include "windows/windows_url.hpp"

namespace qv::windows {

// Hooks the shell installs on every web view. Both run on the main thread
// and never wait for the opener or the interface.
// True lets the web view navigate; false cancels (after handing the URL on).
// The frame rule alone (decide_navigation of a frame inside a page).
bool navigation_allowed(AppHandle& app, std::string_view url);
// The whole rule for a window whose own page is `own_page`.
bool navigation_allowed(AppHandle& app, std::string_view url, Navigation nav, std::string_view own_page);
// The new-window hook: hands the URL on and always denies the new window.
void deny_new_window(AppHandle& app, std::string_view url);
void open_external_url(AppHandle& app, std::string_view url);
// Carries out `action` (decided for `url`) and nothing else.
void open_external_url(AppHandle& app, ExternalAction action, std::string_view url);

}  // namespace qv::windows
