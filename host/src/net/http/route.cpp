#include "net/http/route.hpp"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>

#include "base/util/text.hpp"
#include "net/dns/host_lookup.hpp"
#include "net/http/address_policy.hpp"

namespace qv::net::http {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

constexpr auto kKeepAnswer = std::chrono::seconds(60);

const char* env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v && *v ? v : nullptr;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// As libcurl matches its no-proxy list: "*" matches every host, an entry
// matches the host itself and, as a domain, every name under it.
bool no_proxy_matches(std::string_view host) {
  std::string_view list = no_proxy_list();
  if (list == "*") return true;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (entry.empty()) continue;
    if (text::iequals_ascii(host, entry)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        text::iequals_ascii(host.substr(host.size() - entry.size()), entry))
      return true;
  }
  return false;
}

std::string unbracket(std::string s) {
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
  return s;
}

// One field of a connect-to entry, up to the next colon outside brackets.
std::string_view take_field(std::string_view& rest) {
  size_t end = 0;
  if (!rest.empty() && rest.front() == '[') end = rest.find(']');
  end = rest.find(':', end == std::string_view::npos ? 0 : end);
  std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return field;
}

}  // namespace

const std::string& no_proxy_list() {
  static const std::string list = [] {
    std::string l;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
      if (const char* v = env(name)) {
        l = v;
        break;
      }
    }
    if (l == "*") return l;
    if (!l.empty()) l += ',';
    return l + "localhost,127.0.0.1,::1";
  }();
  return list;
}

std::string proxy_for(std::string_view scheme, std::string_view host) {
  if (no_proxy_matches(host)) return {};
  // libcurl reads "http_proxy" in lower case only, the others in either.
  std::string name = text::to_lower_ascii(scheme) + "_proxy";
  const char* v = env(name);
  if (!v && name != "http_proxy") {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    v = env(upper);
  }
  if (!v) v = env("all_proxy");
  if (!v) v = env("ALL_PROXY");
  return v ? v : "";
}

namespace {

// The name goes to our own resolver, not libcurl's, which looked an
// internationalised name ("bücher.test") up in its IDNA form
// ("xn--bcher-kva.test"), and curl keys its address entries by that form.
// libidn2 reads the UTF-8 directly (curl's own CURLU_PUNYCODE goes through
// the locale's encoding and fails in the C locale). Like curl, IDNA2008
// first and the transitional rules for a name that refuses (UTS #46).
std::string idna_name(std::string host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return host;
  for (int flags : {IDN2_NONTRANSITIONAL, IDN2_TRANSITIONAL}) {
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(host.c_str(), &ascii, flags) == IDN2_OK && ascii) {
      std::string out(ascii);
      idn2_free(ascii);
      return out;
    }
    idn2_free(ascii);
  }
  return host;  // the lookup fails on it and says so
}

}  // namespace

std::optional<HostPort> url_host_port(const std::string& url, bool proxy) {
  CURLU* h = curl_url();
  std::optional<HostPort> out;
  // A proxy may be written without its scheme ("proxy:3128").
  if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    char* scheme = nullptr;
    curl_url_get(h, CURLUPART_HOST, &host, 0);
    curl_url_get(h, CURLUPART_SCHEME, &scheme, 0);
    uint16_t number = 0;
    if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
      number = static_cast<uint16_t>(std::atoi(port));
    } else if (proxy) {
      // libcurl's own default for a proxy written without a port.
      number = scheme && std::string_view(scheme) == "https" ? 443 : 1080;
    } else {
      curl_free(port);
      port = nullptr;
      if (curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
        number = static_cast<uint16_t>(std::atoi(port));
    }
    if (host && number) out = HostPort{idna_name(unbracket(host)), number};
    curl_free(host);
    curl_free(port);
    curl_free(scheme);
  }
  curl_url_cleanup(h);
  return out;
}

HostPort connect_target(const HostPort& target, const std::vector<std::string>& connect_to) {
  for (const auto& entry : connect_to) {
    std::string_view rest = entry;
    std::string host = unbracket(std::string(take_field(rest)));
    std::string port = std::string(take_field(rest));
    std::string to_host = unbracket(std::string(take_field(rest)));
    std::string to_port = std::string(rest);
    if (!host.empty() && !text::iequals_ascii(host, target.host)) continue;
    if (!port.empty() && std::atoi(port.c_str()) != target.port) continue;
    HostPort out = target;
    if (!to_host.empty()) out.host = to_host;
    if (!to_port.empty()) out.port = static_cast<uint16_t>(std::atoi(to_port.c_str()));
    return out;
  }
  return target;
}

Task<Expected<Addresses, error_code>> AddressCache::lookup(HostPort where, std::chrono::steady_clock::duration limit,
                                                           dns::LookupShare share) {
  const auto key = std::make_pair(text::to_lower_ascii(where.host), where.port);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [now](const auto& e) { return e.second.until <= now; });
    if (auto it = entries_.find(key); it != entries_.end()) co_return it->second.addresses;
  }
  auto found = co_await dns::lookup_host(where.host, where.port, limit, share);
  if (found && !found->empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[key] = Entry{std::chrono::steady_clock::now() + kKeepAnswer, *found};
  }
  co_return found;
}

std::string resolve_entry(const HostPort& where, const Addresses& addresses) {
  std::string out = where.host + ":" + std::to_string(where.port) + ":";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) out += ',';
    const auto a = addresses[i].address();
    out += a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  }
  return out;
}

std::string endpoint_text(const asio::ip::tcp::endpoint& ep) { return http::endpoint_text(ep.data()); }

}  // namespace qv::net::http
