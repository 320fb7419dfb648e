// Every web view's navigation and new-window hooks.
#include "shell/shell.hpp"
#include "windows/windows_policy.hpp"

namespace qv::shell {

namespace {

// True for the development server, which only development builds load.
bool local_http(const std::string& u) {
  auto parts = windows::split_url(u);
  return parts.valid && (parts.scheme == "http" || parts.scheme == "https");
}

// Every web view's navigation hook: the windows' policy decides, and hands
// refused URLs to the system or to the interface. On top of it, release
// builds keep their windows off local http servers (those go to the
// browser), and a dropped file never navigates a window (file: is refused
// by the policy).
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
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
  bool allow = windows::navigation_allowed(app, u);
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
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (Shell::instance()) windows::deny_new_window(*Shell::instance()->handle(), uri ? uri : "");
  return nullptr;
}

}  // namespace

void attach_navigation_hooks(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace qv::shell
