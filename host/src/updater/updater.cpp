#include "updater/updater.hpp"

#include <cctype>

#include "updater/install.hpp"
#include "updater/minisign.hpp"

namespace qv::updater {

namespace {

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

std::string https_only_text(std::string_view what, std::string_view url) {
  return std::string(what) + " must be fetched over HTTPS; refusing " + std::string(url);
}

}  // namespace

net::http::ClientOptions updater_client_options(net::http::ClientOptions base) {
  base.allow_http = false;
  if (base.user_agent.empty()) base.user_agent = "Quorvane-Updater";
  return base;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<net::http::Client> client)
    : config_(std::move(config)), client_(std::move(client)) {}

bool Updater::configured() const { return !config_.endpoints.empty() && !config_.pubkey.empty(); }

Task<Expected<std::optional<Release>, std::string>> Updater::check(std::chrono::milliseconds timeout) {
  if (!configured()) co_return unexpected(std::string(kNotConfiguredText));
  if (auto key = parse_public_key(config_.pubkey); !key)
    co_return unexpected("the update-signing key of this build is unusable: " + key.error().text());

  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    if (!is_https(endpoint)) {
      last_error = https_only_text("the update manifest", endpoint);
      continue;
    }
    net::http::Request req;
    req.url = endpoint;
    req.headers = {{"Accept", "application/json"}};
    req.timeout = timeout;
    req.max_body = size_t(1) << 20;
    auto resp = co_await client_->send(std::move(req));
    if (!resp) {
      last_error = resp.error().text();
      continue;
    }
    // "No Content": nothing is published for this build.
    if (resp->status == 204) co_return std::optional<Release>();
    if (!resp->success()) {
      last_error = "the update server answered " + net::http::status_text(resp->status);
      continue;
    }
    auto release = parse_release(resp->body);
    if (!release) co_return unexpected(release.error());
    if (compare_versions(release->version, config_.current) <= 0) co_return std::optional<Release>();
    co_return std::optional<Release>(std::move(*release));
  }
  co_return unexpected(last_error);
}

Task<Expected<void, std::string>> Updater::download_and_install(Release release, ProgressFn on_event) {
  if (!configured()) co_return unexpected(std::string(kNotConfiguredText));
  auto key = parse_public_key(config_.pubkey);
  if (!key) co_return unexpected("the update-signing key of this build is unusable: " + key.error().text());
  if (compare_versions(release.version, config_.current) <= 0)
    co_return unexpected("refusing to install version " + release.version.text() +
                         ": it is not newer than the running " + config_.current.text());
  // The signature is read before the download, so a malformed one costs no transfer.
  auto sig = parse_signature(release.signature);
  if (!sig) co_return unexpected(sig.error().text());
  if (!is_https(release.url)) co_return unexpected(https_only_text("the update package", release.url));

  net::http::Request req;
  req.url = release.url;
  req.timeout = config_.download_timeout;
  req.max_body = config_.max_package_bytes;
  auto resp = co_await client_->send(std::move(req));
  if (!resp) co_return unexpected("the update download failed: " + resp.error().text());
  if (!resp->success())
    co_return unexpected("the update download failed: the server answered " + net::http::status_text(resp->status));

  std::optional<uint64_t> declared;
  if (auto cl = resp->header("Content-Length")) {
    try {
      declared = std::stoull(*cl);
    } catch (...) {}
  }
  if (on_event) {
    on_event({DownloadEvent::Kind::Started, declared, 0});
    on_event({DownloadEvent::Kind::Progress, std::nullopt, resp->body.size()});
  }
  if (declared && *declared != resp->body.size())
    co_return unexpected("the update download was cut short (" + std::to_string(resp->body.size()) + " of " +
                         std::to_string(*declared) + " bytes)");

  if (auto ok = verify(*key, *sig, resp->body); !ok) co_return unexpected(ok.error().text());
  if (auto ok = replace_file_atomically(config_.target, resp->body); !ok) co_return unexpected(ok.error());
  if (on_event) on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
  co_return Expected<void, std::string>{};
}

}  // namespace qv::updater
