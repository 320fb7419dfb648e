/*
 * Builds the shared OpenSSL client context once, on first use, and checks host texts for use as
 * TLS server names. call_once makes concurrent first callers wait for a single build. A failure to
 * load trust anchors is kept as text, and the context still exists.
 */
#include "net/tls.hpp"

#include <openssl/ssl.h>
#include <boost/asio/ip/address.hpp>

namespace qv::net {

namespace ssl = boost::asio::ssl;

TlsClientContext::TlsClientContext(TlsSettings settings) : settings_(std::move(settings)) {}

void TlsClientContext::load_trust_anchors() {
  std::call_once(loaded_, [this] {
    auto& ctx = ctx_.emplace(ssl::context::tls_client);
    SSL_CTX* native = ctx.native_handle();
    // Protocol versions are limited to TLS 1.2 through 1.3.
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_compression);
    ctx.set_verify_mode(ssl::verify_peer);
    boost::system::error_code ec;
    if (settings_.ca_file) {
      ctx.load_verify_file(settings_.ca_file->string(), ec);
    } else {
      // Debian's ca-certificates bundle: the public Web PKI root set.
      const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
      // Falls back to OpenSSL's default verify paths where the bundle file is absent.
      if (std::filesystem::exists(bundle))
        ctx.load_verify_file(bundle, ec);
      else
        ctx.set_default_verify_paths(ec);
    }
    // Only the last load's error is kept; the context is built either way.
    if (ec) load_error_ = "could not load trust anchors: " + ec.message();
  });
}

bool is_ip_literal(std::string_view host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

bool is_valid_server_name(std::string_view host) {
  // Address literals are accepted before any DNS name checks.
  if (is_ip_literal(host)) return true;
  // The final dot is removed before the 253-byte check, so "example.com." counts as 11 bytes.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  char prev = '.';
  for (char c : host) {
    if (c == '.') {
      // This rejects an empty label ("a..b", ".a") and a label ending in "-" ("a-.b").
      if (label == 0 || prev == '-') return false;
      label = 0;
    } else {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
      if (label == 0 && c == '-') return false;
      if (++label > 63) return false;
    }
    prev = c;
  }
  // A last label ending in "-" is rejected here.
  return prev != '-';
}

}  // namespace qv::net
