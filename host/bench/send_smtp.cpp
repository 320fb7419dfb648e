// Time to send a message with a 10 MB attachment over SMTP, against the time
// to pipe the same bytes over the same kind of connection.
//
//   bench_send_smtp [rounds]
//
// Three receivers on loopback: Debian's aiosmtpd (the test fixture), a
// minimal in-process SMTP responder (so the client's own cost shows without
// the Python server's), and a raw sink that only reads. Each over plain TCP
// and over TLS. Prints the median of each and the ratios.
#include <signal.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "base/util/base64.hpp"
#include "message/mime_builder.hpp"
#include "net/smtp/client.hpp"
#include "support/smtp_server.hpp"

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A receiver on its own thread: `smtp` answers like a server that accepts
// everything; otherwise it only reads until the client closes.
class Sink {
 public:
  Sink(bool tls, bool smtp, const qv::test::SmtpTestServer& certs)
      : tls_(tls), smtp_(smtp), ctx_(ssl::context::tls_server) {
    if (tls) {
      ctx_.use_certificate_chain_file(certs.cert_chain_file());
      ctx_.use_private_key_file(certs.key_file(), ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~Sink() {
    stop_ = true;
    // Wake the acceptor with a connection of our own.
    try {
      tcp::socket s(io_);
      s.connect({asio::ip::make_address("127.0.0.1"), port_});
    } catch (...) {}
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  template <class S>
  void converse(S& s) {
    boost::system::error_code ec;
    std::string buf;
    auto say = [&](const char* l) { asio::write(s, asio::buffer(std::string(l)), ec); };
    auto line = [&]() {
      for (;;) {
        size_t lf = buf.find('\n');
        if (lf != std::string::npos) {
          std::string l = buf.substr(0, lf + 1);
          buf.erase(0, lf + 1);
          return l;
        }
        char tmp[65536];
        size_t n = s.read_some(asio::buffer(tmp), ec);
        if (ec) return std::string();
        buf.append(tmp, n);
      }
    };
    if (!smtp_) {
      char tmp[1 << 16];
      while (!ec) s.read_some(asio::buffer(tmp), ec);
      return;
    }
    say("220 sink ESMTP\r\n");
    for (;;) {
      std::string l = line();
      if (l.empty()) return;
      if (l.rfind("EHLO", 0) == 0)
        say("250-sink\r\n250 AUTH PLAIN LOGIN\r\n");
      else if (l.rfind("AUTH", 0) == 0)
        say("235 ok\r\n");
      else if (l.rfind("DATA", 0) == 0) {
        say("354 go\r\n");
        // Read until the "." line; search only the new bytes.
        size_t scanned = 0;
        for (;;) {
          size_t end = buf.find("\r\n.\r\n", scanned > 4 ? scanned - 4 : 0);
          if (end != std::string::npos) {
            buf.erase(0, end + 5);
            break;
          }
          scanned = buf.size();
          char tmp[1 << 16];
          size_t n = s.read_some(asio::buffer(tmp), ec);
          if (ec) return;
          buf.append(tmp, n);
          if (buf.size() > (1 << 20)) {  // keep only the tail that may hold the end
            buf.erase(0, buf.size() - 8);
            scanned = buf.size();
          }
        }
        say("250 accepted\r\n");
      } else if (l.rfind("QUIT", 0) == 0) {
        say("221 bye\r\n");
        return;
      } else
        say("250 ok\r\n");
    }
  }
  void serve() {
    while (!stop_) {
      tcp::socket sock(io_);
      boost::system::error_code ec;
      acceptor_.accept(sock, ec);
      if (ec || stop_) return;
      if (tls_) {
        ssl::stream<tcp::socket> s(std::move(sock), ctx_);
        s.handshake(ssl::stream_base::server, ec);
        if (!ec) converse(s);
      } else {
        converse(sock);
      }
    }
  }
  bool tls_, smtp_;
  asio::io_context io_;
  ssl::context ctx_;
  tcp::acceptor acceptor_{io_};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Pipes the bytes to a raw sink; answers when they are all written and the
// connection is closed.
void pipe_bytes(uint16_t port, bool tls, const std::string& bytes, const std::string& ca_file) {
  asio::io_context io;
  tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), port});
  sock.set_option(tcp::no_delay(true));
  if (!tls) {
    asio::write(sock, asio::buffer(bytes));
    sock.shutdown(tcp::socket::shutdown_send);
    char c;
    boost::system::error_code ec;
    sock.read_some(asio::buffer(&c, 1), ec);  // the sink closes after reading all
    return;
  }
  ssl::context ctx(ssl::context::tls_client);
  ctx.load_verify_file(ca_file);
  ssl::stream<tcp::socket> s(std::move(sock), ctx);
  s.set_verify_mode(ssl::verify_peer);
  s.handshake(ssl::stream_base::client);
  asio::write(s, asio::buffer(bytes));
  boost::system::error_code ec;
  s.shutdown(ec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  signal(SIGPIPE, SIG_IGN);
  qv::test::SmtpTestServer server;

  std::string file(10 * 1024 * 1024, '\0');
  std::mt19937_64 g(42);
  for (auto& c : file) c = static_cast<char>(g());
  qv::message::OutgoingMessage m;
  m.to = {{std::nullopt, "bob@example.com"}};
  m.subject = "10 MB";
  m.text = "See attached.";
  m.attachments = {{"data.bin", "application/octet-stream", qv::base64_encode(file)}};

  std::vector<double> build_ms;
  qv::message::BuiltMessage built;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    auto b = qv::message::build_mime_message({"alice@example.org", "Alice"}, m, false);
    build_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    built = std::move(b).value();
  }
  std::printf("message: %.1f MB on the wire; build median %.1f ms\n", built.bytes.size() / 1e6, median(build_ms));

  qv::Runtime rt(2, 1);
  auto send = [&](uint16_t port, qv::net::smtp::Security sec) {
    qv::net::smtp::Settings s;
    s.extra_ca_files = {server.ca_file()};
    std::promise<std::string> p;
    auto f = p.get_future();
    auto t0 = Clock::now();
    asio::co_spawn(rt.executor(),
                   qv::net::smtp::send_mail(rt.executor(), {"localhost", port, sec},
                                            qv::net::smtp::Login{"alice", "alicepw", {qv::net::smtp::Mechanism::Plain}},
                                            {built.envelope.from, built.envelope.to}, built.bytes, s),
                   [&p](std::exception_ptr, qv::Expected<void, qv::net::smtp::SmtpError> r) {
                     p.set_value(r ? "" : r.error().display());
                   });
    std::string e = f.get();
    if (!e.empty()) {
      std::fprintf(stderr, "send failed: %s\n", e.c_str());
      std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };

  for (bool tls : {false, true}) {
    Sink responder(tls, true, server);
    Sink raw(tls, false, server);
    std::vector<double> aio, own, piped;
    const auto sec = tls ? qv::net::smtp::Security::Tls : qv::net::smtp::Security::None;
    for (int i = 0; i < rounds; ++i) {
      aio.push_back(send(tls ? server.tls_port() : server.port(), sec));
      own.push_back(send(responder.port(), sec));
      auto t0 = Clock::now();
      pipe_bytes(raw.port(), tls, built.bytes, server.ca_file());
      piped.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double a = median(aio), o = median(own), p = median(piped);
    std::printf(
        "%s: SMTP to aiosmtpd %.1f ms, SMTP to in-process responder %.1f ms, raw pipe %.1f ms; "
        "ratio aiosmtpd/pipe %.2f, responder/pipe %.2f\n",
        tls ? "TLS  " : "plain", a, o, p, a / p, o / p);
  }
  return 0;
}
