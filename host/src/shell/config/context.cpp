/*
 * Builds the application context from the configuration JSON, the capabilities JSON and the
 * embedded files. make_context reads the top-level fields, then the optional build, app, bundle
 * and plugins.updater sections, giving each section its own Reader so that an error names its
 * path. The first error ends the build, prefixed "configuration: ". Finally it parses the access
 * list, keeps the files, and collects the SHA-256 hashes of the JavaScript files, which csp_header
 * joins with the configured policy.
 */
#include "shell/config/context.hpp"

#include <set>

#include "base/json/json.hpp"
#include "shell/config/config_reader.hpp"

namespace qv {

namespace {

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

// A linear search that returns the first file with this exact path, or nullptr when there is none.
const EmbeddedFile* ApplicationContext::file(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

std::string ApplicationContext::csp_header() const { return csp_with_script_hashes(csp, script_hashes); }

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
  auto v = parse_semver(version_text);
  if (!v) return unexpected("configuration: " + v.error());
  c.version = *v;
  // The identifier is the one required field; it is checked only after the other top-level reads
  // and the version have succeeded.
  if (c.identifier.empty()) return unexpected(std::string("configuration: the identifier is empty"));

  if (d.contains("build")) {
    Reader b{d["build"], "build", {}};
    b.get("frontendDist", c.frontend_dist);
    b.get("devUrl", c.dev_url);
    if (!b.error.empty()) return unexpected("configuration: " + b.error);
    // The development address is validated only when one is given.
    if (!c.dev_url.empty() && !plausible_url(c.dev_url))
      return unexpected("configuration: invalid development address `" + c.dev_url + "`");
  }
  if (d.contains("app")) {
    const auto& app = d["app"];
    if (app.contains("windows")) {
      if (!app["windows"].is_array())
        return unexpected("configuration: app.windows: " + json::invalid_type(app["windows"], "a sequence"));
      size_t i = 0;
      // Each window is read with its position in the list, and the first bad window fails the
      // whole configuration.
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
    // The windows reader's error is returned before any error in endpoints or pubkey, so when both
    // readers fail, installMode is reported first.
    if (u.contains("windows")) {
      Reader wr{u["windows"], "plugins.updater.windows", {}};
      wr.get("installMode", c.updater.install_mode);
      if (!wr.error.empty()) return unexpected("configuration: " + wr.error);
    }
    if (!ur.error.empty()) return unexpected("configuration: " + ur.error);
  }

  auto acl = AccessList::parse(capabilities_json);
  // Access list errors keep their own "capabilities: " prefix rather than "configuration: ".
  if (!acl) return unexpected(acl.error());
  c.access = std::move(acl).value();

  c.files = std::move(files);
  // The set removes duplicates and sorts, so identical scripts yield one hash and the list's order
  // does not depend on the order of the files.
  std::set<std::string> hashes;
  for (const auto& f : c.files)
    if (mime_type_for(f.path) == "text/javascript") hashes.insert(csp_sha256(f.bytes));
  c.script_hashes.assign(hashes.begin(), hashes.end());
  return c;
}

}  // namespace qv
