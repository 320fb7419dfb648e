/*
 * Turns the embedded configuration texts and interface files into an `ApplicationContext`,
 * stopping at the first error and reporting it with a "configuration: " or "capabilities: "
 * prefix. `make_context` reads the top-level members through `Reader`, each window through
 * `read_window` and the version through `parse_semver`, then builds the `AccessList` from the
 * capabilities text. `AccessList::parse` stores grants in order and maps each operation key to the
 * grant indices allowing it, which `allows` walks with `label_matches`. Finally every JavaScript
 * file is hashed into `script_hashes`, which `csp_header` adds to the policy.
 */
#include "app/startup_context.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "json/json.hpp"
#include "util/base64.hpp"

namespace qv {

namespace {

// Empty text is false, and only ASCII digits count, so signs, spaces and locale digits are
// refused.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" passes but "07" fails. The 19-digit cap keeps the accumulation below the uint64_t limit,
// since 19 nines is under about 1.8e19. Errors quote `whole`, the full version text, not the part.
Expected<uint64_t, std::string> number_part(std::string_view s, std::string_view whole) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19)
    return unexpected("invalid version `" + std::string(whole) + "`");
  uint64_t v = 0;
  for (char c : s) v = v * 10 + uint64_t(c - '0');
  return v;
}

// Dot-separated identifiers of ASCII letters, digits and '-'. "rc.1" passes; "", "rc..1", ".rc"
// and "rc." fail because one identifier is empty.
bool valid_ident_list(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Reads optional members with defaults; a member of the wrong type is an error.
struct Reader {
  // Held by reference, so the Reader must not outlive the JSON value it reads.
  const json::Value& obj;
  std::string where;
  std::string error;

  template <class T>
  void get(const char* key, T& out) {
    // The first error sticks and later gets do nothing. When `obj` is not an object, every get
    // keeps its default and no error is set. A missing or null member also keeps the default.
    if (!error.empty() || !obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    auto r = json::FromJson<T>::read(*it);
    if (!r) {
      error = where + "." + key + ": " + r.error();
      return;
    }
    out = std::move(r).value();
  }
  void get_num(const char* key, double& out) {
    if (!error.empty() || !obj.is_object()) return;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;
    if (!it->is_number()) {
      error = where + "." + key + ": " + json::invalid_type(*it, "f64");
      return;
    }
    out = it->get<double>();
  }
  // Checks presence itself because the plain overload leaves `v` at 0 when the member is absent.
  // `out` is set only when a number was actually read.
  void get_num(const char* key, std::optional<double>& out) {
    double v = 0;
    if (!error.empty() || !obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return;
    get_num(key, v);
    if (error.empty()) out = v;
  }
};

// Members not present keep the `WindowConfig` defaults. The error path names the entry's index, as
// in "app.windows[2].width".
Expected<WindowConfig, std::string> read_window(const json::Value& v, size_t index) {
  if (!v.is_object()) return unexpected("app.windows[" + std::to_string(index) + "]: " + json::invalid_type(v, "struct WindowConfig"));
  WindowConfig w;
  Reader r{v, "app.windows[" + std::to_string(index) + "]", {}};
  r.get("label", w.label);
  r.get("create", w.create);
  r.get("url", w.url);
  r.get("title", w.title);
  r.get_num("width", w.width);
  r.get_num("height", w.height);
  r.get_num("minWidth", w.min_width);
  r.get_num("minHeight", w.min_height);
  r.get_num("maxWidth", w.max_width);
  r.get_num("maxHeight", w.max_height);
  r.get_num("x", w.x);
  r.get_num("y", w.y);
  r.get("center", w.center);
  r.get("resizable", w.resizable);
  r.get("maximizable", w.maximizable);
  r.get("minimizable", w.minimizable);
  r.get("closable", w.closable);
  r.get("decorations", w.decorations);
  r.get("visible", w.visible);
  r.get("focus", w.focus);
  r.get("fullscreen", w.fullscreen);
  r.get("maximized", w.maximized);
  r.get("transparent", w.transparent);
  r.get("dragDropEnabled", w.drag_drop_enabled);
  r.get("incognito", w.incognito);
  r.get("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
  if (!r.error.empty()) return unexpected(r.error);
  // A missing, null or empty label becomes "main".
  if (w.label.empty()) w.label = "main";
  return w;
}

// An http(s) URL with a host: enough to refuse a typo in the development address.
bool plausible_url(std::string_view u) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (u.substr(0, scheme.size()) == scheme) {
      auto rest = u.substr(scheme.size());
      return !rest.empty() && rest[0] != '/' && rest.find_first_of(" \t\r\n") == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace

std::string SemVer::text() const {
  std::string t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) t += "-" + pre;
  if (!build.empty()) t += "+" + build;
  return t;
}

// The build part is split off at the first '+', then the pre-release part at the first '-' of what
// remains. So "1.2.3-rc-1+b.7" gives pre "rc-1" and build "b.7". Anything not matching, including
// empty text, gives the same "invalid version" message.
Expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_ident_list(v.build)) return unexpected("invalid version `" + std::string(text) + "`");
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_ident_list(v.pre)) return unexpected("invalid version `" + std::string(text) + "`");
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return unexpected("invalid version `" + std::string(text) + "`");
  auto a = number_part(core.substr(0, d1), text);
  auto b = number_part(core.substr(d1 + 1, d2 - d1 - 1), text);
  auto c = number_part(core.substr(d2 + 1), text);
  if (!a) return unexpected(a.error());
  if (!b) return unexpected(b.error());
  if (!c) return unexpected(c.error());
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

// Only a trailing '*' is special, so a lone "*" matches everything. The same rule matches URLs in
// the opener scope, e.g. "mailto:*" against "mailto:a@b".
bool label_matches(std::string_view pattern, std::string_view label) {
  if (!pattern.empty() && pattern.back() == '*') {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    return label.substr(0, prefix.size()) == prefix;
  }
  return pattern == label;
}

std::string not_allowed_by_acl_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

// A key no set lists is refused for every window. Otherwise any pattern of any granting grant is
// enough.
bool AccessList::allows(std::string_view key, std::string_view window_label) const {
  auto it = ops.find(std::string(key));
  if (it == ops.end()) return false;
  for (size_t g : it->second)
    for (const auto& p : grants[g].windows)
      if (label_matches(p, window_label)) return true;
  return false;
}

bool AccessList::url_in_opener_scope(std::string_view url) const {
  return std::any_of(opener_scope.begin(), opener_scope.end(),
                     [&](const std::string& p) { return label_matches(p, url); });
}

// Needs a top-level object with a `grants` array and a `sets` object. Each grant's `sets` names
// must exist under `sets`, and each named set must be a string array of operation keys.
// `scopes.opener` is optional and, when absent, leaves the opener scope empty.
Expected<AccessList, std::string> AccessList::parse(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return unexpected("capabilities: " + doc.error());
  const json::Value& d = *doc;
  if (!d.is_object() || !d.contains("grants") || !d["grants"].is_array() || !d.contains("sets") ||
      !d["sets"].is_object())
    return unexpected(std::string("capabilities: expected `grants` and `sets`"));
  AccessList acl;
  for (const auto& g : d["grants"]) {
    Grant grant;
    Reader r{g, "grants", {}};
    r.get("identifier", grant.identifier);
    r.get("windows", grant.windows);
    std::vector<std::string> sets;
    r.get("sets", sets);
    if (!r.error.empty()) return unexpected("capabilities: " + r.error);
    // Taken before the push, so it is the new grant's position in `grants`.
    size_t index = acl.grants.size();
    acl.grants.push_back(grant);
    for (const auto& s : sets) {
      auto it = d["sets"].find(s);
      if (it == d["sets"].end()) return unexpected("capabilities: unknown set `" + s + "`");
      auto keys = json::read<std::vector<std::string>>(*it);
      if (!keys) return unexpected("capabilities: set `" + s + "`: " + keys.error());
      for (const auto& k : *keys) {
        auto& list = acl.ops[k];
        // Listing the same key in two sets of one grant still records that grant once.
        if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
      }
    }
  }
  if (d.contains("scopes") && d["scopes"].contains("opener")) {
    auto scope = json::read<std::vector<std::string>>(d["scopes"]["opener"]);
    if (!scope) return unexpected("capabilities: scopes.opener: " + scope.error());
    acl.opener_scope = *scope;
  }
  return acl;
}

const EmbeddedFile* ApplicationContext::file(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

// Hashes go at the end of the first "default-src" directive, before its ';'. For "default-src
// 'self'; img-src *" and hash H, the result is "default-src 'self' H; img-src *". Without that
// directive, a script-src 'self' directive carrying the hashes is appended. With no hashes, the
// text is returned unchanged.
std::string ApplicationContext::csp_header() const {
  if (script_hashes.empty()) return csp;
  std::string extra;
  for (const auto& h : script_hashes) extra += " " + h;
  const std::string directive = "default-src";
  size_t pos = csp.find(directive);
  if (pos == std::string::npos) return csp + "; script-src 'self'" + extra;
  size_t end = csp.find(';', pos);
  if (end == std::string::npos) end = csp.size();
  return csp.substr(0, end) + extra + csp.substr(end);
}

// The digest is raw 32 bytes, base64-encoded and wrapped in the quoted 'sha256-…' source form that
// CSP expects.
std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)) + "'";
}

// The extension must come after the last '/', so "/a.b/c" has none. Its case is ignored, so
// "/x.JS" is text/javascript. Unknown or missing extensions give application/octet-stream.
std::string_view mime_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string_view> types = {
      {"html", "text/html"},       {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},         {"json", "application/json"},
      {"svg", "image/svg+xml"},    {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},        {"webp", "image/webp"},
      {"ico", "image/x-icon"},     {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},         {"wasm", "application/wasm"},
      {"txt", "text/plain"},       {"map", "application/json"}, {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},        {"ogg", "audio/ogg"}};
  auto it = types.find(ext);
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

Expected<ApplicationContext, std::string> make_context(std::string_view app_json, std::string_view capabilities_json,
                                                       std::vector<EmbeddedFile> files) {
  auto doc = json::parse(app_json);
  if (!doc) return unexpected("configuration: " + doc.error());
  const json::Value& d = *doc;
  if (!d.is_object()) return unexpected(std::string("configuration: ") + json::invalid_type(d, "struct Config"));
  ApplicationContext c;
  std::string version_text;
  Reader r{d, "config", {}};
  r.get("productName", c.product_name);
  r.get("version", version_text);
  r.get("identifier", c.identifier);
  r.get("description", c.description);
  r.get("packageName", c.package_name);
  r.get("authors", c.authors);
  if (!r.error.empty()) return unexpected("configuration: " + r.error);
  // `version` is required in practice, because the empty default has no dots and is refused.
  auto v = parse_semver(version_text);
  if (!v) return unexpected("configuration: " + v.error());
  c.version = *v;
  if (c.identifier.empty()) return unexpected(std::string("configuration: the identifier is empty"));

  // The build, app, bundle and updater sections are read only when present; an absent section
  // leaves the defaults.
  if (d.contains("build")) {
    Reader b{d["build"], "build", {}};
    b.get("frontendDist", c.frontend_dist);
    b.get("devUrl", c.dev_url);
    if (!b.error.empty()) return unexpected("configuration: " + b.error);
    if (!c.dev_url.empty() && !plausible_url(c.dev_url))
      return unexpected("configuration: invalid development address `" + c.dev_url + "`");
  }
  if (d.contains("app")) {
    const auto& app = d["app"];
    if (app.contains("windows")) {
      if (!app["windows"].is_array()) return unexpected("configuration: app.windows: " + json::invalid_type(app["windows"], "a sequence"));
      size_t i = 0;
      for (const auto& w : app["windows"]) {
        auto wc = read_window(w, i++);
        if (!wc) return unexpected("configuration: " + wc.error());
        c.windows.push_back(std::move(wc).value());
      }
    }
    if (app.contains("security")) {
      Reader s{app["security"], "app.security", {}};
      s.get("csp", c.csp);
      if (!s.error.empty()) return unexpected("configuration: " + s.error);
    }
  }
  if (d.contains("bundle")) {
    Reader b{d["bundle"], "bundle", {}};
    b.get("icon", c.bundle_icons);
    if (!b.error.empty()) return unexpected("configuration: " + b.error);
  }
  if (d.contains("plugins") && d["plugins"].contains("updater")) {
    const auto& u = d["plugins"]["updater"];
    Reader ur{u, "plugins.updater", {}};
    ur.get("endpoints", c.updater.endpoints);
    ur.get("pubkey", c.updater.pubkey);
    if (u.contains("windows")) {
      Reader wr{u["windows"], "plugins.updater.windows", {}};
      // An error here is reported before any error from the updater's own members, though both
      // stop the build.
      wr.get("installMode", c.updater.install_mode);
      if (!wr.error.empty()) return unexpected("configuration: " + wr.error);
    }
    if (!ur.error.empty()) return unexpected("configuration: " + ur.error);
  }

  auto acl = AccessList::parse(capabilities_json);
  if (!acl) return unexpected(acl.error());
  c.access = std::move(acl).value();

  c.files = std::move(files);
  // The set drops duplicate hashes of identical files and sorts them by text. Only .js and .mjs
  // files map to text/javascript, so only they are hashed.
  std::set<std::string> hashes;
  for (const auto& f : c.files)
    if (mime_type_for(f.path) == "text/javascript") hashes.insert(csp_sha256(f.bytes));
  c.script_hashes.assign(hashes.begin(), hashes.end());
  return c;
}

}  // namespace qv
