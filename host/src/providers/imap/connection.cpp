#include "providers/imap/connection.hpp"

#include <sys/socket.h>

#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/util/text.hpp"

namespace qv::providers {

namespace asio = boost::asio;
using net::tcp;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

// The connect deadline's shared state. When it passes, the pending resolve,
// connect, handshake or read is cancelled and the socket shut down, so the
// attempt ends at once; the attempt checks `fired` after every step.
struct Deadline {
  std::mutex m;
  bool fired = false;
  bool done = false;
  tcp::resolver* resolver = nullptr;
  tcp::socket* socket = nullptr;

  void set_socket(tcp::socket* s) {
    std::lock_guard g(m);
    socket = s;
  }
  void set_resolver(tcp::resolver* r) {
    std::lock_guard g(m);
    resolver = r;
  }
  bool has_fired() {
    std::lock_guard g(m);
    return fired;
  }
  void fire() {
    std::lock_guard g(m);
    if (done) return;
    fired = true;
    if (resolver) resolver->cancel();
    if (socket) {
      net::error_code ec;
      socket->cancel(ec);
      if (socket->is_open()) ::shutdown(socket->native_handle(), SHUT_RDWR);
    }
  }
  void finish() {
    std::lock_guard g(m);
    done = true;
    socket = nullptr;
    resolver = nullptr;
  }
};

// Exposes a socket to the deadline for the length of one step. The socket
// must outlive the watch; the mutex makes the hand-back wait for a firing
// deadline that is using the socket.
struct Watch {
  Deadline& d;
  Watch(Deadline& dl, tcp::socket& s) : d(dl) { d.set_socket(&s); }
  ~Watch() { d.set_socket(nullptr); }
};

AppError network_from_imap(ImapError e) {
  if (e.kind == ImapError::Kind::Io) return AppError::network(std::move(e.io));
  return AppError::imap(std::move(e));
}

// tls_connect: the handshake over an open TCP connection, the certificate
// checked against the trust anchors and `host`.
Task<Result<std::unique_ptr<net::TlsStream>>> tls_connect(const std::string& host, tcp::socket sock,
                                                          net::TlsClientContext& ctx, Deadline& deadline) {
  if (!net::is_valid_server_name(host)) co_return fail_plain("invalid dns name");
  if (ctx.load_error()) co_return fail(AppError::network(IoError::other(*ctx.load_error())));
  auto stream = std::make_unique<net::TlsStream>(std::move(sock), ctx.native());
  SSL* ssl = stream->tls().native_handle();
  if (!net::is_ip_literal(host)) SSL_set_tlsext_host_name(ssl, host.c_str());
  stream->tls().set_verify_callback(asio::ssl::host_name_verification(host));
  net::error_code ec;
  {
    Watch w(deadline, stream->socket());
    auto [hec] = co_await stream->tls().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
    ec = hec;
  }
  if (ec) {
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
      co_return fail(AppError::network(IoError::eof("tls handshake eof")));
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
      co_return fail(AppError::network(
          IoError::other(std::string("invalid peer certificate: ") + X509_verify_cert_error_string(verify))));
    co_return fail(AppError::network(IoError::from_error_code(ec)));
  }
  co_return std::move(stream);
}

// Resolves the host and tries each address in turn.
Task<Result<tcp::socket>> connect_tcp(const std::string& host, uint16_t port, Deadline& deadline) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  deadline.set_resolver(&resolver);
  auto [rec, results] = co_await resolver.async_resolve(host, std::to_string(port), tuple_awaitable);
  deadline.set_resolver(nullptr);
  if (rec) co_return fail(AppError::network(IoError::from_error_code(rec)));
  if (results.empty()) co_return fail(AppError::network(IoError::invalid_input("could not resolve to any address")));
  net::error_code last;
  for (const auto& entry : results) {
    tcp::socket sock(ex);
    deadline.set_socket(&sock);
    auto [ec] = co_await sock.async_connect(entry.endpoint(), tuple_awaitable);
    deadline.set_socket(nullptr);
    if (!ec) co_return std::move(sock);
    last = ec;
    if (deadline.has_fired()) break;
  }
  co_return fail(AppError::network(IoError::from_error_code(last)));
}

// imap_connect_login, with the deadline's state threaded through.
Task<Result<std::unique_ptr<ImapSession>>> connect_login(const ImapProvider& provider,
                                                         std::optional<std::chrono::milliseconds> read_timeout,
                                                         BrokenFlag broken, std::optional<std::string> password,
                                                         Deadline& deadline) {
  const auto& account = provider.account;
  if (!account.imap) co_return fail_plain("IMAP server not configured");
  const auto& server = *account.imap;
  auto& env = *provider.env;

  QV_CO_TRY(tcp::socket sock, co_await connect_tcp(server.host, server.port, deadline));
  net::set_keepalive(sock, env.timing.keepalive);

  imap::SessionOptions guarded;
  guarded.read_timeout = read_timeout;
  guarded.guarded = true;

  std::unique_ptr<ImapSession> session;
  switch (server.security) {
    case Security::Tls:
    case Security::None: {
      std::unique_ptr<net::ByteStream> stream;
      if (server.security == Security::Tls) {
        QV_CO_TRY(stream, co_await tls_connect(server.host, std::move(sock), *env.tls, deadline));
      } else {
        stream = std::make_unique<net::TcpStream>(std::move(sock));
      }
      session = std::make_unique<ImapSession>(std::move(stream), guarded, broken);
      imap::ImapResult<std::string> g;
      {
        Watch w(deadline, session->stream().socket());
        g = co_await session->read_greeting();
      }
      if (!g) co_return fail(network_from_imap(std::move(g).error()));
      break;
    }
    case Security::StartTls: {
      // The plain exchange runs without the read guard; the deadline bounds it.
      imap::SessionOptions plain;
      plain.guarded = false;
      ImapSession plain_session(std::make_unique<net::TcpStream>(std::move(sock)), plain, imap::new_broken_flag());
      imap::ImapResult<std::string> g;
      imap::ImapResult<void> st;
      {
        Watch w(deadline, plain_session.stream().socket());
        g = co_await plain_session.read_greeting();
        if (g) st = co_await plain_session.starttls();
      }
      if (!g) {
        if (g.error().kind == ImapError::Kind::ConnectionLost) co_return fail_plain("no IMAP greeting");
        co_return fail(network_from_imap(std::move(g).error()));
      }
      if (!st) co_return fail(AppError::imap(std::move(st).error()));
      // Take the TCP stream back; whatever the server sent after the OK is
      // dropped with the plain session's buffer (RFC 3501 6.2.1: the client
      // must discard what it knew before the handshake).
      auto plain_stream = plain_session.take_stream();
      tcp::socket raw = static_cast<net::TcpStream&>(*plain_stream).release();
      QV_CO_TRY(auto tls, co_await tls_connect(server.host, std::move(raw), *env.tls, deadline));
      session = std::make_unique<ImapSession>(std::move(tls), guarded, broken);
      break;
    }
  }
  if (deadline.has_fired()) co_return fail_plain("deadline");

  // Log in: the given password, else XOAUTH2 with the token holder, else
  // the stored password.
  const std::string& user = account.login_name();
  imap::ImapResult<void> login;
  if (password) {
    Watch w(deadline, session->stream().socket());
    login = co_await session->login(user, *password);
  } else if (provider.oauth) {
    QV_CO_TRY(std::string token, co_await provider.oauth->access_token());
    if (deadline.has_fired()) co_return fail_plain("deadline");
    Watch w(deadline, session->stream().socket());
    login = co_await session->authenticate_xoauth2(user, token);
  } else {
    if (!env.credentials) co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
    QV_CO_TRY(std::string stored, co_await env.credentials->stored_password(account.id));
    if (deadline.has_fired()) co_return fail_plain("deadline");
    Watch w(deadline, session->stream().socket());
    login = co_await session->login(user, stored);
  }
  if (!login) co_return fail(login_failure_message(provider, login.error()));
  co_return std::move(session);
}

}  // namespace

AppError login_failure_message(AccountKind kind, bool has_oauth, const ImapError& error) {
  std::string text = (error.kind == ImapError::Kind::No || error.kind == ImapError::Kind::Bad) ? error.text
                                                                                              : error.display();
  const std::string lower = text::to_lower_ascii(text);
  bool rejected = lower.find("authenticationfailed") != std::string::npos ||
                  lower.find("invalid credentials") != std::string::npos;
  if (!rejected) return AppError::auth(std::move(text));
  switch (kind) {
    case AccountKind::ICloud:
      return AppError::auth(
          "iCloud rejected the password. Use an app-specific password from appleid.apple.com, not your Apple ID "
          "password, and your full iCloud email address.");
    case AccountKind::Gmail:
      if (has_oauth)
        return AppError::auth(
            "Gmail rejected the Google sign-in. On Google's consent screen, make sure the box for \"Read, compose, "
            "send, and permanently delete all your email from Gmail\" is checked, then try again. If you're on "
            "Google Workspace, your admin may need to allow IMAP or this app.");
      return AppError::auth(
          "Gmail rejected the password. Use a 16-letter app password from myaccount.google.com/apppasswords "
          "(requires 2-Step Verification), not your regular Google password.");
    case AccountKind::Microsoft:
    case AccountKind::Imap:
      break;
  }
  return AppError::auth("The server rejected the username or password.");
}

AppError login_failure_message(const ImapProvider& provider, const ImapError& error) {
  return login_failure_message(provider.account.kind, provider.oauth != nullptr, error);
}

Task<Result<OpenedSession>> open_imap_session(const ImapProvider& provider,
                                              std::optional<std::chrono::milliseconds> read_timeout,
                                              std::optional<std::string> password) {
  BrokenFlag broken = imap::new_broken_flag();
  if (!provider.account.imap) co_return fail_plain("IMAP server not configured");
  const std::string host = provider.account.imap->host;

  auto deadline = std::make_shared<Deadline>();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(provider.env->timing.connect_deadline);
  timer.async_wait([deadline](const net::error_code& ec) {
    if (!ec) deadline->fire();
  });

  auto result = co_await connect_login(provider, read_timeout, broken, std::move(password), *deadline);
  timer.cancel();
  const bool late = deadline->has_fired();
  deadline->finish();
  if (late) {
    // Whatever the attempt ended with, the deadline passed first; its
    // connection is closed with it.
    if (result) (*result)->close();
    co_return fail_plain("Couldn't reach " + host + ": the server didn't respond");
  }
  if (!result) co_return fail(std::move(result).error());
  co_return OpenedSession{std::move(*result), std::move(broken)};
}

Task<Result<std::unique_ptr<ImapSession>>> imap_connect_with_timeout(const ImapProvider& provider,
                                                                    std::optional<std::string> password) {
  QV_CO_TRY(OpenedSession opened,
            co_await open_imap_session(provider, provider.env->timing.read_timeout, std::move(password)));
  co_return std::move(opened.session);
}

}  // namespace qv::providers
