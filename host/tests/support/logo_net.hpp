// The network a logo test runs against: named https sites on one loopback
// server (answers chosen per host and path), a DNS responder for TXT
// records, and a Logos state pointed at both through its constructor.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "logos/logos.hpp"
#include "support/dns_server.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "support/tls_front.hpp"

namespace qv::test {

// Every host name a logo test may serve: one certificate names them all.
const std::vector<std::string>& logo_test_hosts();

class LogoNet {
 public:
  LogoNet();

  // The answer for GET https://{host}{path}.
  void site(const std::string& host, const std::string& path, HttpReply reply);
  // Requests that reached a host (and path, when given).
  size_t hits(const std::string& host, const std::string& path = "") const;
  size_t total_hits() const;

  // A Logos state on these servers; `admit` false makes it refuse loopback
  // like the application's own.
  std::shared_ptr<logos::Logos> logos(const std::filesystem::path& cache_root, bool admit = true,
                                      std::vector<std::string> dns_servers = {});

  // The port of a second TLS server that no Logos admits ("blocked.test").
  uint16_t blocked_port() const { return blocked_front_->port(); }

  Runtime rt{3};
  TempDir dir;
  DnsServer dns;

 private:
  HttpServer http_;
  std::unique_ptr<TlsFront> front_;
  std::unique_ptr<TlsFront> blocked_front_;
  std::filesystem::path certs_;
  mutable std::mutex m_;
  std::map<std::pair<std::string, std::string>, HttpReply> replies_;
};

// A minimal SVG / PNG for the fixtures (the PNG's header declares 16 x 16,
// its size is made up with filler).
std::string svg_logo();
std::string png_icon(size_t total_size = 67);

// An HTTP response written raw, with a chunked body (no Content-Length).
HttpReply chunked(const std::string& body, const std::string& type = "image/png");

}  // namespace qv::test
