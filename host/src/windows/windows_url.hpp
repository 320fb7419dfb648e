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
// The rule of a frame inside a page (the message frame): what it may load,
// for `url` as the shell's normalised URL text.
NavigationDecision decide_navigation(std::string_view url, std::string_view app_scheme = kAppScheme);

// What a navigation is for, as far as the shell can tell when it asks.
enum class Target {
  MainFrame,  // the window's own document
  Subframe,   // a frame inside it
  NewWindow,  // a window of its own (target "_blank", window.open)
  // Not known yet: the engine names the frame only once a response arrives,
  // where the main frame's rule is applied again.
  Unknown,
};
// How it came about.
enum class Cause {
  LinkClick,  // a link the person activated
  Drop,       // something dropped on the window
  Script,     // the page's script, a reload, anything else
};
struct Navigation {
  Target target = Target::Unknown;
  Cause cause = Cause::Script;
};
// The navigation policy of a window whose own page is `own_page` (its whole
// URL: the built-in page with its query, or the development server's): its
// main frame shows that page for its whole life and nothing else, a frame
// inside it keeps the frame rule above, and no new window is ever opened. A
// refused URL goes to the system or the interface only when a link was
// activated or a page asked for it, never when it was dropped.
NavigationDecision decide_navigation(std::string_view url, Navigation nav, std::string_view own_page,
                                     std::string_view app_scheme = kAppScheme);

// Whether `url` is `own_page`, whatever place in it the fragment names.
bool same_page(std::string_view url, std::string_view own_page);

}  // namespace qv::windows
