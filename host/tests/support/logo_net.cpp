/*
 * Builds the network for logo tests: one HttpServer behind two TLS fronts answers every test host,
 * choosing a scripted reply by Host header and path. logos() points a Logos instance at those
 * fronts through connect_to overrides, the test DNS server and a per-process CA. Certificates for
 * every name in logo_test_hosts are made once per process by a fixture script, in a temp directory
 * that is removed at exit. Helpers make tiny SVG and PNG bodies and raw chunked replies.
 */
#include "support/logo_net.hpp"

#include <cstdlib>

#include "base/util/text.hpp"

namespace qv::test {

// Built once on first use: 16 fixed names plus site0 to site49 and their www forms, 116 in all.
const std::vector<std::string>& logo_test_hosts() {
  static const std::vector<std::string> hosts = [] {
    std::vector<std::string> h = {"brand.test", "www.brand.test", "shop.test",   "www.shop.test",
                                  "moved.test", "www.moved.test", "cdn.test",    "blocked.test",
                                  "plain.test", "www.plain.test", "icons.test",  "www.icons.test",
                                  "gmail.com",  "www.gmail.com",  "yahoo.co.uk", "mail.brand.test"};
    for (int i = 0; i < 50; ++i) {
      h.push_back("site" + std::to_string(i) + ".test");
      h.push_back("www.site" + std::to_string(i) + ".test");
    }
    return h;
  }();
  return hosts;
}

namespace {
// One certificate set per process: making it costs about half a second.
const std::filesystem::path& cert_dir() {
  static const std::filesystem::path dir = [] {
    // The pid in the directory name keeps concurrent test processes apart.
    auto d = std::filesystem::temp_directory_path() / ("qv-logo-certs-" + std::to_string(::getpid()));
    std::string cmd = std::string(QV_FIXTURES_DIR) + "/logos/make_site_certs.sh " + d.string();
    for (auto& h : logo_test_hosts()) cmd += " " + h;
    // The throw leaves the static uninitialised, so a later call tries again.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_site_certs.sh failed");
    // The cleanup works the path out again rather than capturing it, because atexit takes a plain
    // function pointer and a capturing lambda would not convert to one.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("qv-logo-certs-" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir;
}

std::string host_of(const HttpRequest& r) {
  std::string h = text::to_lower_ascii(r.header("host"));
  if (auto colon = h.find(':'); colon != std::string::npos) h.resize(colon);
  return h;
}
}  // namespace

// Both fronts get the same HttpServer port and certificate, and only their own ports differ.
// logos() relies on that difference to send blocked.test to the second front.
LogoNet::LogoNet() : certs_(cert_dir()) {
  front_ = std::make_unique<TlsFront>(http_.port(), certs_ / "sites-chain.crt", certs_ / "sites.key");
  blocked_front_ = std::make_unique<TlsFront>(http_.port(), certs_ / "sites-chain.crt", certs_ / "sites.key");
  // With no routes set, every request reaches this fallback and is answered from the host and path
  // table.
  http_.fallback([this](const HttpRequest& r) {
    std::lock_guard g(m_);
    auto it = replies_.find({host_of(r), r.path});
    if (it == replies_.end()) return HttpReply::text(404, "not found");
    // Returned by copy, so one scripted answer serves any number of requests.
    return it->second;
  });
}

void LogoNet::site(const std::string& host, const std::string& path, HttpReply reply) {
  std::lock_guard g(m_);
  replies_[{host, path}] = std::move(reply);
}

// Counts from the server's full request log, so every request since construction is included.
size_t LogoNet::hits(const std::string& host, const std::string& path) const {
  size_t n = 0;
  for (auto& r : http_.requests())
    if (host_of(r) == host && (path.empty() || r.path == path)) ++n;
  return n;
}

size_t LogoNet::total_hits() const { return http_.requests().size(); }

std::shared_ptr<logos::Logos> LogoNet::logos(const std::filesystem::path& cache_root, bool admit,
                                             std::vector<std::string> dns_servers) {
  logos::LogosNetwork n;
  n.dns_servers = dns_servers.empty() ? std::vector<std::string>{dns.address()} : std::move(dns_servers);
  for (auto& h : logo_test_hosts()) {
    uint16_t port = h == "blocked.test" ? blocked_front_->port() : front_->port();
    n.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(port));
  }
  // Every other name goes to a loopback port no Logos admits: the lookup
  // fails at once and no name ever reaches the machine's own resolver.
  n.connect_to.push_back(":443:127.0.0.1:1");
  // Only the main front's endpoint is listed, so the blocked front stays outside it.
  if (admit) n.admitted_endpoints = {"127.0.0.1:" + std::to_string(front_->port())};
  n.ca_file = (certs_ / "ca.crt").string();
  n.request_limit = std::chrono::seconds(5);
  n.dns_timeout = std::chrono::milliseconds(300);
  n.dns_tries = 1;
  n.drawer = QV_LOGO_DRAWER;
  auto l = logos::new_logos(cache_root, rt.executor(), std::move(n));
  return *l;
}

std::string svg_logo() {
  return "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><rect/></svg>";
}

std::string png_icon(size_t total_size) {
  // The signature and a header chunk declaring 16 x 16, then filler.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\0\0\0\0", 33);
  // The body is never shorter than the 33-byte header; the default 67 adds 34 filler bytes.
  s.resize(std::max(total_size, s.size()), 'p');
  return s;
}

HttpReply chunked(const std::string& body, const std::string& type) {
  HttpReply r;
  char len[32];
  // Chunk sizes are written in hex, e.g. a 300-byte body gives "12c". The body goes out as one
  // chunk followed by the zero-length end chunk.
  std::snprintf(len, sizeof len, "%zx", body.size());
  r.raw = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
          std::string(len) + "\r\n" + body + "\r\n0\r\n\r\n";
  return r;
}

}  // namespace qv::test
