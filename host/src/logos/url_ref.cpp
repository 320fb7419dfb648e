/*
 * Resolves hrefs against a page URL following RFC 3986 section 5, after browser-style cleanup.
 * Both parse_absolute_url and resolve_url pass text through clean_reference, then split_reference
 * (which drops the fragment), then remove_dot_segments on the path, and compose_url joins the
 * parts back. Only http and https count as special: for them a backslash becomes a slash, the host
 * is lower-cased, a host is required and an empty path becomes "/".
 */
#include "logos/url_ref.hpp"

#include "base/util/text.hpp"

namespace qv::logos {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by ":".
// The length of the scheme, or 0 when the text does not start with one.
size_t scheme_length(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// What a browser does to an href before parsing it.
std::string clean_reference(std::string_view ref, bool backslash_is_slash) {
  // Tab, CR and LF vanish; space, control bytes, DEL, every byte from 0x80 and the characters " <
  // > ` become upper-case %XX (space gives "%20", byte 0xC3 gives "%C3"). A '%' already present is
  // kept, so "%20" is not encoded twice.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(ref.size());
  for (unsigned char c : ref) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '\\' && backslash_is_slash) {
      out += '/';
    } else if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Ref {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
};

// URI-reference = [ scheme ":" ] [ "//" authority ] path [ "?" query ] [ "#" fragment ]
Ref split_reference(std::string_view s) {
  Ref r;
  if (auto hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  if (size_t n = scheme_length(s)) {
    r.scheme = text::to_lower_ascii(s.substr(0, n));
    s.remove_prefix(n + 1);
  }
  if (s.substr(0, 2) == "//") {
    s.remove_prefix(2);
    // The authority runs to the first '/' or '?': "//Ex.com?x" gives authority "Ex.com", an empty
    // path and query "x".
    size_t end = s.find_first_of("/?");
    r.authority = std::string(s.substr(0, end));
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
  }
  size_t q = s.find('?');
  r.path = std::string(s.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(s.substr(q + 1));
  return r;
}

// The host part of an authority, lower-cased; userinfo and port kept.
std::string normalise_authority(const std::string& a) {
  size_t at = a.rfind('@');
  size_t host_start = at == std::string::npos ? 0 : at + 1;
  return a.substr(0, host_start) + text::to_lower_ascii(a.substr(host_start));
}

// A bracketed host needs something between the brackets; otherwise the text before the last ':'
// must be non-empty, so "", ":80" and "u@" fail while "a:80" passes.
bool authority_has_host(const std::string& a) {
  size_t at = a.rfind('@');
  std::string_view host = std::string_view(a).substr(at == std::string::npos ? 0 : at + 1);
  if (!host.empty() && host[0] == '[') return host.size() > 2;
  size_t colon = host.rfind(':');
  return !host.substr(0, colon).empty();
}

// RFC 3986 5.2.4 remove_dot_segments.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    // Traced: "/a/b/../c/./d" copies "/a" and "/b", pops "/b" on "/../", drops "/./" after copying
    // "/c", then copies "/d", giving "/a/c/d".
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Removes the last output segment with its slash; on empty output nothing is removed, so
      // "/../x" still yields "/x".
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view{} : in.substr(next);
    }
  }
  return out;
}

}  // namespace

std::optional<UrlParts> parse_absolute_url(std::string_view url) {
  size_t n = scheme_length(url);
  if (!n) return std::nullopt;
  bool sp = special(text::to_lower_ascii(url.substr(0, n)));
  Ref r = split_reference(clean_reference(url, sp));
  if (!r.scheme) return std::nullopt;
  UrlParts u;
  u.scheme = *r.scheme;
  if (r.authority) {
    u.has_authority = true;
    u.authority = sp ? normalise_authority(*r.authority) : *r.authority;
  }
  if (sp && (!r.authority || !authority_has_host(*r.authority))) return std::nullopt;
  u.path = remove_dot_segments(r.path);
  if (sp && u.path.empty()) u.path = "/";
  u.query = r.query;
  return u;
}

std::string compose_url(const UrlParts& u) {
  std::string s = u.scheme + ":";
  if (u.has_authority) s += "//" + u.authority;
  s += u.path;
  if (u.query) s += "?" + *u.query;
  return s;
}

std::optional<std::string> resolve_url(std::string_view base_text, std::string_view ref_text) {
  auto base = parse_absolute_url(base_text);
  if (!base) return std::nullopt;
  // A reference with a scheme of its own stands alone (RFC 3986 5.2.2).
  if (scheme_length(ref_text)) {
    auto abs = parse_absolute_url(ref_text);
    if (!abs) return std::nullopt;
    return compose_url(*abs);
  }
  Ref r = split_reference(clean_reference(ref_text, special(base->scheme)));
  UrlParts t;
  t.scheme = base->scheme;
  if (r.authority) {
    t.has_authority = true;
    t.authority = special(t.scheme) ? normalise_authority(*r.authority) : *r.authority;
    if (special(t.scheme) && !authority_has_host(*r.authority)) return std::nullopt;
    t.path = remove_dot_segments(r.path);
    t.query = r.query;
  } else {
    t.has_authority = base->has_authority;
    t.authority = base->authority;
    if (r.path.empty()) {
      t.path = base->path;
      t.query = r.query ? r.query : base->query;
    } else {
      if (r.path[0] == '/') {
        t.path = remove_dot_segments(r.path);
      } else {
        // RFC 3986 5.2.3 merge.
        std::string merged;
        if (base->has_authority && base->path.empty()) {
          merged = "/" + r.path;
        } else {
          auto slash = base->path.rfind('/');
          // Keeps the base path through its last '/': "/a/b.html" and "c.png" merge to "/a/c.png";
          // a base path without any '/' leaves the ref path on its own.
          merged = (slash == std::string::npos ? std::string() : base->path.substr(0, slash + 1)) + r.path;
        }
        t.path = remove_dot_segments(merged);
      }
      t.query = r.query;
    }
  }
  if (special(t.scheme) && t.path.empty()) t.path = "/";
  return compose_url(t);
}

}  // namespace qv::logos
