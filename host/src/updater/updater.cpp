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

// A failure to reach the server (no route, refused, unknown name, TLS
// set-up, or silence past the limit) says so in words the interface tells
// from the updater's other failures; the rest keep the client's text.
std::string request_failure_text(const net::http::HttpError& e) {
  if (e.connect || e.timed_out) return "network error: couldn't reach the update server (" + e.text() + ")";
  return e.text();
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
      last_error = request_failure_text(resp.error());
      continue;
    }
    // "No Content": nothing is published for this build.
    if (resp->status == 204) co_return std::optional<Release>();
    if (!resp->success()) {
      last_error = "the update server answered " + net::http::status_text(resp->status);
      continue;
    }
    // A manifest that cannot be read is passed over like a server that
    // cannot be reached: the next address may serve a good one.
    auto release = parse_release(resp->body);
    if (!release) {
      last_error = release.error();
      continue;
    }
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
  if (!resp) co_return unexpected("the update download failed: " + request_failure_text(resp.error()));
  if (!resp->success())
    co_return unexpected("the update download failed: the server answered " + net::http::status_text(resp->status));

  // Content-Length counts the bytes as sent; the body is handed over
  // decoded, so the length says something about it only when the package
  // came without a Content-Encoding. A short compressed body fails to
  // decode, or fails the signature.
  std::optional<uint64_t> declared;
  const auto encoding = resp->header("Content-Encoding");
  const bool as_sent = !encoding || encoding->empty() || *encoding == "identity";
  if (auto cl = resp->header("Content-Length"); cl && as_sent) {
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
  // The manifest's version is not signed; the trusted comment is. Only the
  // package it names as this version for this platform is installed, so an
  // old release cannot be offered as a newer one.
  if (!names_package(sig->trusted_comment, release.version, platform_key()))
    co_return unexpected("the signed package is not Quorvane " + release.version.text() + " for " + platform_key() +
                         ": its signature names \"" + sig->trusted_comment + "\"");
  if (auto ok = install_program(config_.target, resp->body); !ok) co_return unexpected(ok.error());
  if (on_event) on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
  co_return Expected<void, std::string>{};
}

}  // namespace qv::updater
