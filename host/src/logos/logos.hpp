// Sender logos: the shared state of every logo lookup (the disk-cache folder,
// the one HTTP client, the memory cache and the DNS resolver slot) and its
// constructor.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/sync.hpp"
#include "base/util/expected.hpp"
#include "net/dns/txt_resolver.hpp"
#include "net/http/client.hpp"

namespace qv::logos {

// Where the logo lookups reach the network. The application uses the
// defaults: the system's DNS servers and trust anchors, public addresses
// only. Tests construct a Logos with their own loopback servers here; no
// setting or environment variable can change it.
struct LogosNetwork {
  std::vector<std::string> dns_servers;         // "127.0.0.1:5353"
  std::vector<std::string> connect_to;          // "site.test:443:127.0.0.1:4431"
  std::vector<std::string> admitted_endpoints;  // loopback endpoints let through
  std::optional<std::string> ca_file;
  std::chrono::milliseconds request_limit{8000};  // per request, until its body is read
  std::chrono::milliseconds dns_timeout{1500};    // per DNS attempt
  int dns_tries = 2;
  // The logo drawer's program (drawing.hpp); empty: the one installed with
  // this executable.
  std::filesystem::path drawer;
};

class Logos {
 public:
  using MemoryMap = std::unordered_map<std::string, std::optional<std::string>>;

  using ClientFactory = std::function<std::shared_ptr<net::http::Client>()>;

  // `make_http` builds the HTTP client on the first request: building one
  // starts curl and with it the TLS library, which a session that never
  // looks a logo up does without.
  Logos(std::filesystem::path dir, ClientFactory make_http, asio::any_io_executor ex, net::dns::ResolverOptions dns);
  Logos(std::filesystem::path dir, std::shared_ptr<net::http::Client> http, asio::any_io_executor ex,
        net::dns::ResolverOptions dns);

  // The one HTTP client of every lookup, built on first use.
  std::shared_ptr<net::http::Client> http();

  // The shared resolver, built on first use from the system's DNS settings
  // and kept for good. Concurrent first callers wait while one builds it; a
  // failed build leaves the slot empty for the next caller to try again.
  Task<Result<std::shared_ptr<net::dns::TxtResolver>>> resolver();
  // How many times a resolver build was started (tests read it).
  size_t resolver_builds() const;

  const std::filesystem::path dir;  // "logos" in the cache folder, made on first store
  // The program that draws SVG logos into pictures; empty when there is
  // none, and every SVG logo is then no logo.
  std::filesystem::path drawer;

  // Domain to data: URL, or none for a domain known to have no logo. Held
  // only while the map is read or written.
  AsyncMutex memory_mutex;
  MemoryMap memory;

  // Searches in flight by domain: a lookup that finds one waits for its
  // answer instead of searching again.
  struct Search {
    AsyncMutex done;  // held by the searching task until `value` is set
    std::optional<std::string> value;
  };
  std::mutex searches_mutex;
  std::unordered_map<std::string, std::shared_ptr<Search>> searches;

  // Searches over the network run this many at a time and the rest wait in
  // line: the interface asks for the logo of every row it shows, and the
  // domains of a stranger's mail may be names that never answer.
  static constexpr size_t kSearchesAtOnce = 4;
  Semaphore search_permits{kSearchesAtOnce};

 private:
  std::mutex http_mutex_;
  ClientFactory make_http_;
  std::shared_ptr<net::http::Client> http_;
  asio::any_io_executor ex_;
  net::dns::ResolverOptions dns_;
  Semaphore build_permit_{1};
  mutable std::mutex slot_mutex_;
  std::shared_ptr<net::dns::TxtResolver> resolver_;
  size_t builds_ = 0;
};

// The state for the application cache folder. The HTTP client is built by
// the first lookup that needs the network, so nothing here fails today; the
// error text (the start-up stops with "http client" and it) stays for a
// client that needs setting up.
Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_root,
                                                        asio::any_io_executor ex);
Expected<std::shared_ptr<Logos>, std::string> new_logos(const std::filesystem::path& cache_root,
                                                        asio::any_io_executor ex, LogosNetwork network);

// The logo of a sender domain as a data: URL, or none; the memory and disk
// caches first, then BIMI, then the site's icons. Fails only with
// "invalid domain".
Task<Result<std::optional<std::string>>> sender_logo_task(std::shared_ptr<Logos> logos, std::string domain);

}  // namespace qv::logos
