// The navigation policy every web view applies: the built-in interface and
// local development servers stay in the window, everything else is handed
// to the system (browser, telephone handler) or, for mailto, to the
// interface as `compose-mailto`. No web view ever opens a window of its own.
#pragma once

#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace qv::windows {

// The URI scheme under which the shell serves the built-in interface.
inline constexpr std::string_view kAppScheme = "quorvane";

// Scheme and host of a URL, both lower-cased. The host is empty when the
// URL has no authority; an IPv6 literal keeps its brackets.
struct UrlParts {
  std::string scheme;
  std::string host;
  bool valid = false;  // false when no scheme could be read
};
UrlParts split_url(std::string_view url);

// What happens to a URL that the web view does not follow.
enum class ExternalAction {
  None,            // dropped
  OpenWithSystem,  // tel, http, https: the system's default handler
  ComposeMailto,   // mailto: `compose-mailto` to every window with the whole URL
};
ExternalAction external_action(std::string_view url);

struct NavigationDecision {
  bool allow = false;
  ExternalAction external = ExternalAction::None;  // only when refused
  bool operator==(const NavigationDecision&) const = default;
};
// The navigation hook's decision for `url` (the shell's normalised URL text).
NavigationDecision decide_navigation(std::string_view url, std::string_view app_scheme = kAppScheme);

// Hooks the shell installs on every web view. Both run on the main thread
// and never wait for the opener or the interface.
// True lets the web view navigate; false cancels (after handing the URL on).
bool navigation_allowed(AppHandle& app, std::string_view url);
// The new-window hook: hands the URL on and always denies the new window.
void deny_new_window(AppHandle& app, std::string_view url);
void open_external_url(AppHandle& app, std::string_view url);

}  // namespace qv::windows
