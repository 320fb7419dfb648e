// Reading the scheme and host of a web view's URL, and what the navigation
// policy decides for it. Pure text work (no runtime, no shell), so a fuzz
// build compiles it alone.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace qv::windows
