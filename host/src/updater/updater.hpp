// The self-updater: asks the update address for the release manifest, and
// downloads, verifies and installs a newer package. Manifest and package
// come over HTTPS only; a package is written only after its minisign
// signature by the built-in key checks out, and only when it is newer than
// the running version.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"
#include "base/util/semver.hpp"
#include "net/http/client.hpp"
#include "updater/release.hpp"

namespace qv::updater {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // release-manifest addresses, tried in order
  std::string pubkey;                  // minisign public key (file text, its Base64, or the key line)
  SemVer current;                      // the running version
  std::filesystem::path target;        // the file a package replaces: the executable
  std::chrono::milliseconds download_timeout{std::chrono::minutes(10)};
  size_t max_package_bytes = size_t(512) << 20;
};

// Download progress, in the order they happen: one Started, Progress for
// the bytes received, one Finished once the package is verified and installed.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<uint64_t> content_length;  // Started
  uint64_t chunk_length = 0;               // Progress
};
using ProgressFn = std::function<void(const DownloadEvent&)>;

// The answer of a check on a build without update address or key.
inline constexpr const char* kNotConfiguredText = "Updates are not configured in this build.";

class Updater {
 public:
  // Without an update address or key nothing is fetched, and the client may
  // be null: a build that cannot update loads no HTTP stack to say so.
  Updater(UpdaterConfig config, std::shared_ptr<net::http::Client> client);

  bool configured() const;

  // The newer release, or nothing when the newest published one is not newer.
  Task<Expected<std::optional<Release>, std::string>> check(std::chrono::milliseconds timeout);

  // Downloads the release's package, checks its signature and version and
  // replaces the target with it.
  Task<Expected<void, std::string>> download_and_install(Release release, ProgressFn on_event);

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::shared_ptr<net::http::Client> client_;
};

// The client options the updater needs: no plain http, even on a redirect.
net::http::ClientOptions updater_client_options(net::http::ClientOptions base = {});

}  // namespace qv::updater
