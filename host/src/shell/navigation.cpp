// Every web view's navigation and new-window hooks.
#include "base/core/log.hpp"
#include "shell/shell.hpp"
#include "windows/windows_policy.hpp"

namespace qv::shell {

namespace {

// True for the development server, which only development builds load.
bool local_http(const std::string& u) {
  auto parts = windows::split_url(u);
  return parts.valid && (parts.scheme == "http" || parts.scheme == "https");
}

windows::Cause cause_of(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
             ? windows::Cause::LinkClick
             : windows::Cause::Script;
}

// The engine names the frame of a navigation only with its response: a main
// frame's document that is not the window's own page is refused there, and
// the window keeps the page it shows. ("about:" documents have no response;
// the navigation hook settles them.)
bool main_frame_response_allowed(const Window& win, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return true;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  return windows::decide_navigation(uri ? uri : "", {windows::Target::MainFrame, windows::Cause::Script}, win.page)
      .allow;
}

// Every web view's navigation hook: the windows' policy decides, and hands
// refused URLs to the system or to the interface. WebKit tells neither the
// frame nor a drop apart in a navigation's action (a drop reads as script
// navigating the page), so a navigation to what a drop in flight offered is
// the drop's, which WebKit loads into the main frame; any other waits for
// its response to name its frame. On top of it, release builds keep their
// windows off local http servers (those go to the browser), and a dropped
// file never navigates a window (file: is refused by the policy).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& win = *static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (main_frame_response_allowed(win, WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
    log::line("[shell] window {} keeps its page: a main frame's document from elsewhere was refused", win.label);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  std::string u = uri ? uri : "";
  if (!Shell::instance()) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto& app = *Shell::instance()->handle();
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    windows::deny_new_window(app, u);
    return TRUE;
  }
  windows::Navigation how{windows::Target::Unknown, cause_of(action)};
  if (dropped_here(win, uri)) how = {windows::Target::MainFrame, windows::Cause::Drop};
  bool allow = windows::navigation_allowed(app, u, how, win.page);
  if (allow && local_http(u) && !Shell::instance()->is_own_origin(uri)) {
    allow = false;
    windows::open_external_url(app, u);
  }
  if (allow)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A page never opens a window of its own.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (Shell::instance()) windows::deny_new_window(*Shell::instance()->handle(), uri ? uri : "");
  return nullptr;
}

}  // namespace

void attach_navigation_hooks(WebKitWebView* view, Window& win) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &win);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace qv::shell
