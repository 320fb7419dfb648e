#include "windows/windows_url.hpp"

#include "base/util/text.hpp"

namespace qv::windows {
namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Schemes whose URLs never leave the window: the shell's command bridge and
// local files, the page's own documents and the built-in interface.
bool inner_scheme(std::string_view scheme, std::string_view app_scheme) {
  return scheme == "ipc" || scheme == "asset" || scheme == "about" || scheme == "data" || scheme == "blob" ||
         scheme == app_scheme;
}

// Local development servers; the IPv6 loopback is deliberately not listed.
bool local_http_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1"; }

}  // namespace

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"   (RFC 3986 3.1)
// authority follows "//"; for http and https a backslash also ends it, as
// browsers treat it as a path separator there.
UrlParts split_url(std::string_view url) {
  UrlParts out;
  std::size_t i = 0;
  if (url.empty() || !alpha(url[0])) return out;
  while (i < url.size() && (alpha(url[i]) || digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) ++i;
  if (i >= url.size() || url[i] != ':') return out;
  out.scheme = text::to_lower_ascii(url.substr(0, i));
  out.valid = true;
  std::string_view rest = url.substr(i + 1);
  const bool special = out.scheme == "http" || out.scheme == "https";
  auto slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (rest.size() < 2 || !slash(rest[0]) || !slash(rest[1])) return out;
  rest.remove_prefix(2);
  std::size_t end = 0;
  while (end < rest.size() && !slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  out.host = text::to_lower_ascii(host);
  return out;
}

ExternalAction external_action(std::string_view url) {
  UrlParts p = split_url(url);
  if (!p.valid) return ExternalAction::None;
  if (p.scheme == "tel" || p.scheme == "http" || p.scheme == "https") return ExternalAction::OpenWithSystem;
  if (p.scheme == "mailto") return ExternalAction::ComposeMailto;
  return ExternalAction::None;
}

NavigationDecision decide_navigation(std::string_view url, std::string_view app_scheme) {
  UrlParts p = split_url(url);
  if (p.valid) {
    if (inner_scheme(p.scheme, app_scheme)) return {true, ExternalAction::None};
    if ((p.scheme == "http" || p.scheme == "https") && local_http_host(p.host)) return {true, ExternalAction::None};
  }
  return {false, external_action(url)};
}

namespace {

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

// The one document that only a frame's `srcdoc` gives, the message frame's.
// WebKit 2.50 loads "about:srcdoc" in a main frame too, as a blank page.
bool srcdoc(std::string_view url) { return without_fragment(url) == "about:srcdoc"; }

}  // namespace

bool same_page(std::string_view url, std::string_view own_page) {
  return !own_page.empty() && without_fragment(url) == without_fragment(own_page);
}

NavigationDecision decide_navigation(std::string_view url, Navigation nav, std::string_view own_page,
                                     std::string_view app_scheme) {
  // What is dropped is only ever refused; what a link or a page asks for
  // goes on by the frame rule's hand-off (browser, telephone, new message).
  auto refused = [&](Cause cause) {
    return NavigationDecision{false, cause == Cause::Drop ? ExternalAction::None : external_action(url)};
  };
  switch (nav.target) {
    case Target::MainFrame:
      // Its own page (a reload, a place in it); nothing else replaces it:
      // not the engine's blank, "data:" or "blob:" page, not another page
      // of the app, not a web page.
      if (same_page(url, own_page)) return {true, ExternalAction::None};
      return refused(nav.cause);
    case Target::Subframe: {
      NavigationDecision d = decide_navigation(url, app_scheme);
      return d.allow ? d : refused(nav.cause);
    }
    case Target::NewWindow:
      return refused(nav.cause);
    case Target::Unknown:
      break;
  }
  // The frame is not known yet. What either frame may load goes on, to be
  // checked against the main frame's rule once the response names its
  // frame. An "about:" document has no response: only the message frame's
  // "about:srcdoc" goes on (a drop, the one way a main frame is sent to it,
  // is known as the main frame's); the engine's blank page is no frame's.
  if (same_page(url, own_page)) return {true, ExternalAction::None};
  UrlParts p = split_url(url);
  if (p.valid && p.scheme == "about")
    return srcdoc(url) ? NavigationDecision{true, ExternalAction::None} : refused(nav.cause);
  NavigationDecision d = decide_navigation(url, app_scheme);
  return d.allow ? d : refused(nav.cause);
}

}  // namespace qv::windows
