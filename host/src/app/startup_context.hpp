// The application context: everything the host is built with and never reads
// from a file at run time — identity and version, the configured window
// "main", the content-security policy, the interface's embedded files with
// their script hashes, the updater settings and the access list of plugin
// operations per window. The shell's build step embeds the configuration
// texts (host/config) and the built interface (dist/); this file turns them
// into typed values. No GTK here: it is tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace qv {

// One window entry of the configuration.
struct WindowConfig {
  std::string label;
  bool create = true;  // false: the shell does not open it by itself
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
};

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string text() const;
};
// "1.2.3", "1.2.3-beta.1", "1.2.3+abc": numbers without leading zeros.
Expected<SemVer, std::string> parse_semver(std::string_view text);

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;  // "passive"
};

// Which plugin operation each kind of window may call. Application
// commands are not in it.
class AccessList {
 public:
  struct Grant {
    std::string identifier;
    std::vector<std::string> windows;  // label patterns; a trailing "*" matches any rest
  };
  // The grants that allow each operation key ("plugin:name|op").
  std::map<std::string, std::vector<size_t>> ops;
  std::vector<Grant> grants;
  std::vector<std::string> opener_scope;  // URL patterns of the link opener

  // True when a grant of `key` matches the calling window. Callers refuse
  // pages of any other origin before asking.
  bool allows(std::string_view key, std::string_view window_label) const;
  // The link opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
  bool url_in_opener_scope(std::string_view url) const;

  static Expected<AccessList, std::string> parse(std::string_view capabilities_json);
};

// "Command {} not allowed by ACL"
std::string not_allowed_by_acl_text(std::string_view key);
// A window-label glob: "compose-*" matches any label beginning "compose-";
// other patterns match only themselves.
bool label_matches(std::string_view pattern, std::string_view label);

// One embedded interface file.
struct EmbeddedFile {
  std::string_view path;   // URL path, "/index.html"
  std::string_view bytes;
};

struct ApplicationContext {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::string authors;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string frontend_dist;
  std::string dev_url;  // parsed and checked; loaded only by development builds
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
  AccessList access;
  std::vector<EmbeddedFile> files;
  // "'sha256-…'" of every script file, sorted by text.
  std::vector<std::string> script_hashes;

  const EmbeddedFile* file(std::string_view path) const;
  // The policy sent with every page: the configured text with the script
  // hashes added to the script sources (default-src, as there is no
  // script-src directive).
  std::string csp_header() const;
};

// Builds the context from the embedded configuration texts and files.
Expected<ApplicationContext, std::string> make_context(std::string_view app_json, std::string_view capabilities_json,
                                                       std::vector<EmbeddedFile> files);

// The media type of a served file, by its extension.
std::string_view mime_type_for(std::string_view path);

// "'sha256-" + base64(SHA-256(bytes)) + "'"
std::string csp_sha256(std::string_view bytes);

}  // namespace qv
