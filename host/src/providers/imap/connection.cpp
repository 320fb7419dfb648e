#include "providers/imap/connection.hpp"

#include <cstdio>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/strand.hpp>
#include "base/runtime/co_spawn.hpp"

#include "base/core/log.hpp"
#include "base/runtime/deadline.hpp"
#include "base/util/text.hpp"
#include "net/dns/host_lookup.hpp"

namespace qv::providers {

namespace asio = boost::asio;
using net::tcp;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

// A connect that did not finish within its deadline.
AppError unreachable(const std::string& host) {
  return AppError::plain("Couldn't reach " + host + ": the server didn't respond");
}

AppError network_from_imap(ImapError e) {
  if (e.kind == ImapError::Kind::Io) return AppError::network(std::move(e.io));
  return e.to_app_error();
}

// tls_connect: the handshake over an open TCP connection, the certificate
// checked against the trust anchors and `host`.
Task<Result<std::unique_ptr<net::TlsStream>>> tls_connect(const std::string& host, tcp::socket sock,
                                                          net::TlsClientContext& ctx) {
  if (!net::is_valid_server_name(host)) co_return fail_plain("invalid dns name");
  if (ctx.load_error()) co_return fail(AppError::network(IoError::other(*ctx.load_error())));
  auto stream = std::make_unique<net::TlsStream>(std::move(sock), ctx.native());
  SSL* ssl = stream->tls().native_handle();
  if (!net::is_ip_literal(host)) SSL_set_tlsext_host_name(ssl, host.c_str());
  stream->tls().set_verify_callback(asio::ssl::host_name_verification(host));
  auto [ec] = co_await stream->tls().async_handshake(asio::ssl::stream_base::client, tuple_awaitable);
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

// Resolves the host and tries each address in turn. The lookup is one the
// connect deadline can abandon (see lookup_host): it gets no longer than
// the deadline itself.
Task<Result<tcp::socket>> connect_tcp(const std::string& host, uint16_t port,
                                      std::chrono::steady_clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  auto results = co_await net::dns::lookup_host(host, port, limit);
  // Out of time in the lookup is out of time for the connect: the same
  // answer as when the deadline passes in any later step.
  if (!results && results.error() == asio::error::timed_out) co_return fail(unreachable(host));
  if (!results) co_return fail(AppError::network(IoError::from_error_code(results.error())));
  if (results->empty()) co_return fail(AppError::network(IoError::invalid_input("could not resolve to any address")));
  net::error_code last;
  for (const auto& endpoint : *results) {
    tcp::socket sock(ex);
    auto [ec] = co_await sock.async_connect(endpoint, tuple_awaitable);
    if (!ec) {
      // Commands go out whole, each in one write: nothing is gained by
      // holding a short one back for an acknowledgement (Nagle).
      net::error_code ignored;
      sock.set_option(tcp::no_delay(true), ignored);
      co_return std::move(sock);
    }
    last = ec;
  }
  co_return fail(AppError::network(IoError::from_error_code(last)));
}

// imap_connect_login. It runs on the connection's strand (the executor of
// everything it creates) and under the connect deadline, which cancels
// whatever step is pending when it passes.
Task<Result<std::unique_ptr<ImapSession>>> connect_login(const ImapProvider& provider,
                                                         std::optional<std::chrono::milliseconds> read_timeout,
                                                         BrokenFlag broken, std::optional<std::string> password) {
  const auto& account = provider.account;
  if (!account.imap) co_return fail_plain("IMAP server not configured");
  const auto& server = *account.imap;
  auto& env = *provider.env;

  QV_CO_TRY(tcp::socket sock, co_await connect_tcp(server.host, server.port, env.timing.connect_deadline));
  net::set_keepalive(sock, env.timing.keepalive);

  net::imap::SessionOptions guarded;
  guarded.read_timeout = read_timeout;
  guarded.command_read_timeouts = env.timing.command_read_timeouts;
  guarded.guarded = true;
  guarded.log = [who = log::account(account.id)](std::string_view line) { log::line("[imap] {}: {}", who, line); };

  std::unique_ptr<ImapSession> session;
  switch (server.security) {
    case Security::Tls:
    case Security::None: {
      std::unique_ptr<net::ByteStream> stream;
      if (server.security == Security::Tls) {
        QV_CO_TRY(stream, co_await tls_connect(server.host, std::move(sock), *env.tls));
      } else {
        stream = std::make_unique<net::TcpStream>(std::move(sock));
      }
      session = std::make_unique<ImapSession>(std::move(stream), guarded, broken);
      auto g = co_await session->read_greeting();
      if (!g) co_return fail(network_from_imap(std::move(g).error()));
      break;
    }
    case Security::StartTls: {
      // The plain exchange runs without the read guard; the deadline bounds it.
      net::imap::SessionOptions plain;
      plain.guarded = false;
      plain.log = guarded.log;
      ImapSession plain_session(std::make_unique<net::TcpStream>(std::move(sock)), plain, net::imap::new_broken_flag());
      auto g = co_await plain_session.read_greeting();
      net::imap::ImapResult<void> st;
      if (g) st = co_await plain_session.starttls();
      if (!g) {
        if (g.error().kind == ImapError::Kind::ConnectionLost) co_return fail_plain("no IMAP greeting");
        co_return fail(network_from_imap(std::move(g).error()));
      }
      if (!st) co_return fail(st.error().to_app_error());
      // Take the TCP stream back; whatever the server sent after the OK is
      // dropped with the plain session's buffer (RFC 3501 6.2.1: the client
      // must discard what it knew before the handshake).
      auto plain_stream = plain_session.take_stream();
      tcp::socket raw = static_cast<net::TcpStream&>(*plain_stream).release();
      QV_CO_TRY(auto tls, co_await tls_connect(server.host, std::move(raw), *env.tls));
      session = std::make_unique<ImapSession>(std::move(tls), guarded, broken);
      break;
    }
  }
  // Log in: the given password, else XOAUTH2 with the token holder, else
  // the stored password.
  const std::string& user = account.login_name();
  net::imap::ImapResult<void> login;
  if (password) {
    login = co_await session->login(user, *password);
  } else if (provider.oauth) {
    QV_CO_TRY(std::string token, co_await provider.oauth->access_token());
    login = co_await session->authenticate_xoauth2(user, token);
  } else {
    if (!env.credentials)
      co_return fail(AppError::auth("no stored credentials (No matching entry found in secure storage)"));
    QV_CO_TRY(std::string stored, co_await env.credentials->stored_password(account.id));
    login = co_await session->login(user, stored);
  }
  if (!login) co_return fail(login_failure_message(provider, login.error()));
  co_return std::move(session);
}

}  // namespace

AppError login_failure_message(AccountKind kind, bool has_oauth, const ImapError& error) {
  std::string text =
      (error.kind == ImapError::Kind::No || error.kind == ImapError::Kind::Bad) ? error.text : error.display();
  const std::string lower = text::to_lower_ascii(text);
  bool rejected =
      lower.find("authenticationfailed") != std::string::npos || lower.find("invalid credentials") != std::string::npos;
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
  BrokenFlag broken = net::imap::new_broken_flag();
  if (!provider.account.imap) co_return fail_plain("IMAP server not configured");
  const std::string host = provider.account.imap->host;

  // The attempt runs on a strand of its own, which becomes the connection's:
  // the socket is made on it, so every later read and deadline of the
  // session runs there too. It is polled before the deadline, so a login
  // that completes at the deadline counts; when the deadline passes first
  // the attempt is cancelled and its connection closed with it.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto attempt =
      co_await asio::co_spawn(strand,
                              with_deadline(connect_login(provider, read_timeout, broken, std::move(password)),
                                            provider.env->timing.connect_deadline),
                              asio::use_awaitable);
  if (!attempt) co_return fail(unreachable(host));
  auto result = std::move(*attempt);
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
