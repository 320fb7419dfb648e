// Where a request's connection goes, worked out before libcurl starts it:
// the proxy the environment names for it, the connect-to entry that sends
// it elsewhere, and the addresses of whichever host is connected to. The
// name lookup is the host's own abandonable one (net/dns/host_lookup.hpp),
// so libcurl is handed addresses and starts no resolver thread of its own,
// which it would wait for when a transfer is taken out mid-lookup.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"
#include "net/dns/lookup_share.hpp"

namespace qv::net::http {

using Addresses = std::vector<boost::asio::ip::tcp::endpoint>;

// Hosts never sent through a proxy: the environment's no_proxy list with
// loopback added (the sign-in listener, local model servers, tests).
const std::string& no_proxy_list();

// The proxy URL libcurl takes from the environment for a URL of `scheme`
// on `host` ("http://proxy:3128"), or "" when none applies.
std::string proxy_for(std::string_view scheme, std::string_view host);

struct HostPort {
  std::string host;  // IPv6 addresses without their brackets
  uint16_t port = 0;
};

// The host and port a URL names: when none is written, the scheme's port,
// or for a `proxy` libcurl's default proxy port.
std::optional<HostPort> url_host_port(const std::string& url, bool proxy = false);

// Where `target` is really connected to: the first matching connect-to
// entry ("host:port:connect-host:connect-port", an empty host or port
// matching any), or the target itself.
HostPort connect_target(const HostPort& target, const std::vector<std::string>& connect_to);

// Name lookups of one client, each answer kept for a minute as libcurl's
// own cache kept them, so that a run of requests to one host looks it up
// once. Safe to use from any thread.
class AddressCache {
 public:
  // The addresses of `where`, from the cache or looked up within `limit`
  // on the threads of `share`; an address written out needs no lookup.
  Task<Expected<Addresses, boost::system::error_code>> lookup(HostPort where, std::chrono::steady_clock::duration limit,
                                                              dns::LookupShare share);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point until;
    Addresses addresses;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, uint16_t>, Entry> entries_;
};

// A CURLOPT_RESOLVE entry: "host:port:addr,[v6addr]".
std::string resolve_entry(const HostPort& where, const Addresses& addresses);

// "127.0.0.1:4431" or "[::1]:4431", as endpoint_text writes a socket address.
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace qv::net::http
