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

}  // namespace qv::windows
