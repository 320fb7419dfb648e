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

#include "base/util/expected.hpp"
#include "base/util/semver.hpp"
#include "shell/config/access_list.hpp"
#include "shell/config/csp.hpp"
#include "shell/config/mime_types.hpp"
#include "shell/config/window_config.hpp"

namespace qv {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;  // "passive"
};

// One embedded interface file.
struct EmbeddedFile {
  std::string_view path;  // URL path, "/index.html"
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

}  // namespace qv
