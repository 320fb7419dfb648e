#include "logos/logos.hpp"

#include "logos/drawing.hpp"

namespace qv::logos {

namespace {
// Enough for a site's move to https and www; a longer chain is a loop or a trap.
constexpr long kMaxRedirects = 5;
}  // namespace

Logos::Logos(std::filesystem::path dir_, ClientFactory make_http, asio::any_io_executor ex,
             net::dns::ResolverOptions dns)
    : dir(std::move(dir_)), make_http_(std::move(make_http)), ex_(std::move(ex)), dns_(std::move(dns)) {}

Logos::Logos(std::filesystem::path dir_, std::shared_ptr<net::http::Client> http, asio::any_io_executor ex,
             net::dns::ResolverOptions dns)
    : dir(std::move(dir_)), http_(std::move(http)), ex_(std::move(ex)), dns_(std::move(dns)) {}

std::shared_ptr<net::http::Client> Logos::http() {
  std::lock_guard g(http_mutex_);
  if (!http_ && make_http_) http_ = make_http_();
  return http_;
}

size_t Logos::resolver_builds() const {
  std::lock_guard g(slot_mutex_);
  return builds_;
}

Task<Result<std::shared_ptr<net::dns::TxtResolver>>> Logos::resolver() {
  {
    std::lock_guard g(slot_mutex_);
    if (resolver_) co_return resolver_;
  }
  auto permit = co_await build_permit_.acquire();
  std::lock_guard g(slot_mutex_);
  if (resolver_) co_return resolver_;
  ++builds_;
  // Reads /etc/resolv.conf and makes no request: cheap enough to hold the lock.
  auto built = net::dns::TxtResolver::create(ex_, dns_);
  if (!built) co_return unexpected(AppError::plain("DNS: " + built.error().text()));
  resolver_ = *built;
  co_return resolver_;
}

Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_root,
                                                        asio::any_io_executor ex) {
  return new_logos(cache_root, std::move(ex), LogosNetwork{});
}

Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_root,
                                                        asio::any_io_executor ex, LogosNetwork network) {
  net::http::ClientOptions o;
  o.user_agent = "Quorvane/0.1.0";
  o.timeout = network.request_limit;
  o.max_redirects = kMaxRedirects;
  o.allow_http = false;
  o.public_addresses_only = true;
  o.admitted_endpoints = std::move(network.admitted_endpoints);
  o.connect_to = std::move(network.connect_to);
  o.ca_file = std::move(network.ca_file);
  // Every name a logo search looks up comes from a stranger's mail: the
  // sender's domain, and the hosts its pages and records name.
  o.lookups = net::dns::LookupShare::Strangers;
  net::dns::ResolverOptions dns;
  dns.servers = std::move(network.dns_servers);
  dns.timeout = network.dns_timeout;
  dns.tries = network.dns_tries;
  auto make_http = [ex, o = std::move(o)] { return net::http::Client::create(ex, o); };
  auto logos = std::make_shared<Logos>(cache_root / "logos", Logos::ClientFactory(std::move(make_http)), std::move(ex),
                                       std::move(dns));
  logos->drawer = network.drawer.empty() ? find_drawer() : std::move(network.drawer);
  return logos;
}

}  // namespace qv::logos
