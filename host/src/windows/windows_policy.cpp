#include "windows/windows_policy.hpp"

#include "windows/windows.hpp"

namespace qv::windows {

void open_external_url(AppHandle& app, std::string_view url) { open_external_url(app, external_action(url), url); }

void open_external_url(AppHandle& app, ExternalAction action, std::string_view url) {
  switch (action) {
    case ExternalAction::OpenWithSystem:
      if (auto ws = window_system(app)) ws->open_external(std::string(url));
      break;
    case ExternalAction::ComposeMailto:
      // The whole URL, query included, so subject and body survive.
      app.emit("compose-mailto", json::Value(std::string(url)));
      break;
    case ExternalAction::None:
      break;
  }
}

bool navigation_allowed(AppHandle& app, std::string_view url) {
  NavigationDecision d = decide_navigation(url);
  if (d.allow) return true;
  open_external_url(app, url);
  return false;
}

bool navigation_allowed(AppHandle& app, std::string_view url, Navigation nav, std::string_view own_page) {
  NavigationDecision d = decide_navigation(url, nav, own_page);
  if (d.allow) return true;
  open_external_url(app, d.external, url);
  return false;
}

// No allow-list here: even the interface's own origin goes to the browser.
void deny_new_window(AppHandle& app, std::string_view url) { open_external_url(app, url); }

}  // namespace qv::windows
