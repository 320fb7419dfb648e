// TLS client configuration shared by the mail connections: TLS 1.2 and 1.3
// only, the server certificate checked against the trust anchors and the
// host name, SNI for DNS names.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

namespace qv::net {

struct TlsSettings {
  // The trust anchors: a PEM bundle. Unset: the public root set shipped with
  // the system's ca-certificates bundle. Tests point this at their own CA.
  std::optional<std::filesystem::path> ca_file;
};

// An OpenSSL client context built once and shared by every connection that
// uses the same settings. Neither is cheap (OpenSSL's first context starts
// its providers and reads its configuration, about 2 MiB of the library's
// code and heap; the root bundle parses some 140 certificates), so both
// happen on first use, by the first connection, never during start-up.
class TlsClientContext {
 public:
  explicit TlsClientContext(TlsSettings settings);
  boost::asio::ssl::context& native() {
    load_trust_anchors();
    return *ctx_;
  }
  // The error met while loading the trust anchors, if any; connections then
  // fail their handshake with it.
  const std::optional<std::string>& load_error() {
    load_trust_anchors();
    return load_error_;
  }

 private:
  void load_trust_anchors();

  TlsSettings settings_;
  std::once_flag loaded_;
  std::optional<boost::asio::ssl::context> ctx_;  // built by load_trust_anchors
  std::optional<std::string> load_error_;
};

// A host text usable as a TLS server name: a DNS name (letters, digits,
// "-", "_", labels of 1 to 63 bytes, at most 253 bytes, an optional final
// dot) or an IPv4/IPv6 address literal.
bool is_valid_server_name(std::string_view host);
bool is_ip_literal(std::string_view host);

}  // namespace qv::net
