/*
 * Sends one message over SMTP. send_mail builds a Session that keeps itself alive and runs it on a
 * strand of its own. run checks the envelope locally, connects, does implicit TLS when asked,
 * reads the 220 greeting, sends EHLO, upgrades through STARTTLS when asked and repeats EHLO,
 * authenticates if a login was given, then runs MAIL, RCPT and DATA. Bytes read collect in inbuf_,
 * so a reply may span several reads and bytes after it wait for the next reply. Failures come back
 * as SmtpError kinds; Unconfirmed marks a reply lost after the whole message was written.
 */
#include "net/smtp/client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "base/runtime/deadline.hpp"
#include "base/util/base64.hpp"
#include "base/util/text.hpp"
#include "net/dns/host_lookup.hpp"
#include "net/smtp/reply.hpp"
#include "net/tls.hpp"
#include "platform/host_name.hpp"

namespace qv::net::smtp {
namespace {

namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;
// Completion handlers yield (error_code, results...) tuples instead of throwing, so every step
// inspects its own error code.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using E = SmtpError;
template <class T = void>
using Res = Expected<T, SmtpError>;

SmtpError err(E::Kind k, std::string cause = {}, int code = 0) { return SmtpError{k, code, std::move(cause)}; }

// A reply that is not the one wanted, as an error.
SmtpError reply_error(const Reply& r) {
  // Only the transient and permanent cases keep the reply code in `code`; the fallback puts it
  // into the cause text instead and leaves `code` at 0.
  if (r.transient()) return err(E::Kind::Transient, r.text(), r.code);
  if (r.permanent()) return err(E::Kind::Permanent, r.text(), r.code);
  return err(E::Kind::Response, "unexpected reply " + std::to_string(r.code) + " " + r.text());
}

// A CA file that fails to load does not stop the build; its message is kept in `error` and
// handshake refuses TLS when that string is non-empty.
ssl::context make_context(const Settings& settings, std::string& error) {
  ssl::context ctx(ssl::context::tls_client);
  // Options are copied into each connection when it is made: set them first.
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  boost::system::error_code ec;
  ctx.set_default_verify_paths(ec);
  for (const auto& f : settings.extra_ca_files) {
    ctx.load_verify_file(f, ec);
    // Only the first failure is recorded; the files after it are still tried.
    if (ec && error.empty()) error = "couldn't load " + f + ": " + ec.message();
  }
  ctx.set_verify_mode(ssl::verify_peer);
  return ctx;
}

// One connection, run on a strand of its own. Every step (resolve, connect,
// handshake, write, read) races its time limit through `with_deadline`; the
// step that loses is cancelled.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Everything a run needs is stored here: coroutines take no class-type
  // parameters by value (g++ 12 mishandles their copies in the frame).
  Session(Strand strand, Server server, std::optional<Login> login, Envelope envelope, std::string_view data,
          Settings settings)
      : strand_(strand),
        server_(std::move(server)),
        login_(std::move(login)),
        envelope_(std::move(envelope)),
        data_(data),
        settings_(std::move(settings)),
        ctx_(make_context(settings_, ctx_error_)),
        stream_(strand, ctx_) {}

  // Holds the strong reference that send_mail passes in until run takes it over.
  void keep_alive(std::shared_ptr<Session> self) { self_ = std::move(self); }

  Task<Res<>> run() {
    // Moving self_ into a local ends the self-reference: the session lives exactly as long as this
    // coroutine frame, then can be freed.
    const std::shared_ptr<Session> self = std::move(self_);
    if (auto bad = check_envelope(); !bad.empty()) co_return unexpected(err(E::Kind::Client, std::move(bad)));
    const auto& login = login_;
    const auto& envelope = envelope_;
    const std::string_view data = data_;
    if (auto r = co_await connect(); !r) co_return r;
    // Security::Tls starts TLS before the greeting (implicit TLS); StartTls upgrades the plain
    // connection only after the first EHLO.
    if (server_.security == Security::Tls) {
      if (auto r = co_await handshake(); !r) co_return r;
    }
    auto greeting = co_await read_reply(settings_.timing.reply);
    if (!greeting) co_return unexpected(greeting.error());
    if (greeting->code != 220) co_return unexpected(reply_error(*greeting));

    auto ehlo = co_await hello();
    if (!ehlo) co_return unexpected(ehlo.error());
    if (server_.security == Security::StartTls) {
      if (!has_extension("STARTTLS"))
        co_return unexpected(err(E::Kind::Client, "STARTTLS is not supported on this server"));
      auto r = co_await command("STARTTLS", settings_.timing.reply);
      if (!r) co_return unexpected(r.error());
      if (r->code != 220) co_return unexpected(reply_error(*r));
      // Bytes that came with the 220 were sent before TLS: a man in the middle
      // could have put them there (the STARTTLS command-injection attack).
      if (!inbuf_.empty()) co_return unexpected(err(E::Kind::Response, "data received after the STARTTLS reply"));
      // hello runs again after the handshake and replaces extensions_, so the AUTH mechanisms are
      // chosen from the list the server sends over TLS.
      if (auto h = co_await handshake(); !h) co_return h;
      auto again = co_await hello();
      if (!again) co_return unexpected(again.error());
    }
    if (login) {
      if (auto r = co_await authenticate(*login); !r) co_return r;
    }
    if (auto r = co_await transaction(envelope, data); !r) co_return r;
    // The message is accepted; the goodbye is a courtesy.
    (void)co_await write("QUIT\r\n", settings_.timing.reply);
    boost::system::error_code ec;
    stream_.next_layer().close(ec);
    co_return Res<>{};
  }

  Strand strand() const { return strand_; }

 private:
  // ---- transport ----------------------------------------------------------

  static SmtpError timed_out() { return err(E::Kind::Network, "timed out waiting for the server"); }

  // End of stream, truncation and reset are reported as a closed connection before anything else.
  // Any other error raised during the handshake, or in the SSL category, counts as a TLS error.
  SmtpError io_error(const boost::system::error_code& ec, bool during_tls_setup = false) {
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == asio::error::connection_reset)
      return err(E::Kind::Network, "the server closed the connection");
    if (during_tls_setup || ec.category() == asio::error::get_ssl_category()) return err(E::Kind::Tls, ec.message());
    return err(E::Kind::Network, ec.message());
  }

  // The look-up is given the full connect limit and the TCP connect gets what remains. For
  // example, with a 10 s limit and a 3 s look-up, the connect has 7 s; a look-up that uses it all
  // leaves zero.
  Task<Res<>> connect() {
    // One limit for the name look-up and the connection together; a lookup
    // past it is abandoned (see lookup_host).
    const auto deadline = std::chrono::steady_clock::now() + settings_.timing.connect;
    auto endpoints = co_await net::dns::lookup_host(server_.host, server_.port, settings_.timing.connect);
    if (!endpoints) {
      if (endpoints.error() == asio::error::timed_out)
        co_return unexpected(err(E::Kind::Connection, "timed out resolving the host"));
      co_return unexpected(err(E::Kind::Connection, endpoints.error().message()));
    }
    const auto left =
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    auto connected = co_await with_deadline(asio::async_connect(stream_.next_layer(), *endpoints, kTuple), left);
    // An empty result from with_deadline means the limit won before the connect completed.
    if (!connected) co_return unexpected(err(E::Kind::Connection, "timed out connecting"));
    auto& [ec, ep] = *connected;
    if (ec) co_return unexpected(err(E::Kind::Connection, ec.message()));
    boost::system::error_code ignored;
    // Disables Nagle's algorithm so that short command lines go out at once; a failure here is
    // ignored.
    stream_.next_layer().set_option(tcp::no_delay(true), ignored);
    co_return Res<>{};
  }

  // The hostname check and SNI both use server_.host. SNI is skipped for IP literals, which cannot
  // be sent as a TLS host name. The handshake shares the connect time limit.
  Task<Res<>> handshake() {
    if (!ctx_error_.empty()) co_return unexpected(err(E::Kind::Tls, ctx_error_));
    stream_.set_verify_mode(ssl::verify_peer);
    stream_.set_verify_callback(ssl::host_name_verification(server_.host));
    if (!net::is_ip_literal(server_.host) && !SSL_set_tlsext_host_name(stream_.native_handle(), server_.host.c_str()))
      co_return unexpected(err(E::Kind::Tls, "invalid host name for TLS: " + server_.host));
    auto shook =
        co_await with_deadline(stream_.async_handshake(ssl::stream_base::client, kTuple), settings_.timing.connect);
    if (!shook) co_return unexpected(timed_out());
    auto [hec] = *shook;
    if (hec) co_return unexpected(io_error(hec, true));
    // tls_ tells write and read_reply which layer to use; it is set only after a successful
    // handshake, so earlier traffic uses the raw socket.
    tls_ = true;
    co_return Res<>{};
  }

  Task<Res<>> write(std::string_view bytes, std::chrono::milliseconds d) {
    auto wrote = tls_ ? co_await with_deadline(asio::async_write(stream_, asio::buffer(bytes), kTuple), d)
                      : co_await with_deadline(asio::async_write(stream_.next_layer(), asio::buffer(bytes), kTuple), d);
    if (!wrote) co_return unexpected(timed_out());
    auto [ec, written] = *wrote;
    if (ec) co_return unexpected(io_error(ec));
    co_return Res<>{};
  }

  // `d` bounds the whole reply, not each read: a server that sends its
  // continuation lines a byte at a time never lets a single read wait long.
  Task<Res<Reply>> read_reply(std::chrono::milliseconds d) {
    // The buffer is parsed before each read, so a reply already in inbuf_ returns without I/O. The
    // deadline is fixed once: with d = 30 s and a first read that takes 20 s, the next read may
    // wait only 10 s.
    const auto deadline = std::chrono::steady_clock::now() + d;
    char buf[4096];
    for (;;) {
      ParseOutcome p = parse_reply(inbuf_);
      if (p.status == ParseStatus::Complete) {
        // Only the bytes of this reply are dropped; anything after it stays for the next call,
        // which is what the STARTTLS check inspects.
        inbuf_.erase(0, p.consumed);
        co_return std::move(p.reply);
      }
      if (p.status == ParseStatus::Malformed) co_return unexpected(err(E::Kind::Response, p.error));
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) co_return unexpected(timed_out());
      auto got = tls_ ? co_await with_deadline(stream_.async_read_some(asio::buffer(buf), kTuple), left)
                      : co_await with_deadline(stream_.next_layer().async_read_some(asio::buffer(buf), kTuple), left);
      if (!got) co_return unexpected(timed_out());
      auto [ec, n] = *got;
      if (ec) co_return unexpected(io_error(ec));
      inbuf_.append(buf, n);
    }
  }

  // The write and the reply each get their own limit `d`, because read_reply starts its clock
  // after the write, so a command may take up to about twice `d`.
  Task<Res<Reply>> command(std::string_view line, std::chrono::milliseconds d) {
    std::string out(line);
    out += "\r\n";
    if (auto w = co_await write(out, d); !w) co_return unexpected(w.error());
    co_return co_await read_reply(d);
  }

  // ---- protocol -----------------------------------------------------------

  Task<Res<>> hello() {
    // An empty configured name falls back to the machine's own name.
    std::string name = settings_.helo_name.empty() ? platform::computer_name() : settings_.helo_name;
    auto r = co_await command("EHLO " + name, settings_.timing.reply);
    if (!r) co_return unexpected(r.error());
    if (r->code != 250) co_return unexpected(reply_error(*r));
    // Each EHLO replaces the whole extension list.
    extensions_ = parse_ehlo_extensions(*r);
    co_return Res<>{};
  }

  // Local refusals, before any connection is made.
  std::string check_envelope() const {
    // An empty string means the envelope is acceptable. Any other string is the message that run
    // returns as a Client error.
    if (envelope_.to.empty()) return "missing destination address, invalid envelope";
    if (!envelope_address_ok(envelope_.from))
      return "the address " + envelope_.from + " holds a character SMTP cannot carry";
    for (const auto& to : envelope_.to)
      if (!envelope_address_ok(to)) return "the address " + to + " holds a character SMTP cannot carry";
    return {};
  }

  // Keywords are compared byte for byte, so a match depends on the case that parse_ehlo_extensions
  // leaves them in.
  bool has_extension(std::string_view keyword) const {
    for (const auto& e : extensions_)
      if (e.keyword == keyword) return true;
    return false;
  }

  // Accepts a mechanism named in AUTH's parameters or after "AUTH=". For example, keyword
  // "AUTH=LOGIN" with parameter PLAIN offers both LOGIN and PLAIN; names compare
  // case-insensitively.
  bool offers_mechanism(Mechanism m) const {
    const std::string_view name = mechanism_name(m);
    auto same = [&](std::string_view p) { return text::iequals_ascii(p, name); };
    for (const auto& e : extensions_) {
      // "AUTH=LOGIN PLAIN" is the pre-standard form: Postfix still sends it
      // beside "AUTH" when its broken_sasl_auth_clients setting is on.
      if (e.keyword == "AUTH" || e.keyword.rfind("AUTH=", 0) == 0) {
        // The size check skips a bare "AUTH=" with nothing after it.
        if (e.keyword.size() > 5 && same(std::string_view(e.keyword).substr(5))) return true;
        for (const auto& p : e.params)
          if (same(p)) return true;
      }
    }
    return false;
  }

  Task<Res<>> authenticate(const Login& login) {
    // The caller's order in login.mechanisms sets the preference; the server's order plays no
    // part.
    std::optional<Mechanism> chosen;
    for (Mechanism m : login.mechanisms)
      if (offers_mechanism(m)) {
        chosen = m;
        break;
      }
    if (!chosen) co_return unexpected(err(E::Kind::Client, "No compatible authentication mechanism was found"));
    const auto d = settings_.timing.reply;
    Res<Reply> r;
    switch (*chosen) {
      case Mechanism::Plain: {
        // PLAIN credentials are an empty authorization identity, NUL, user, NUL, secret, sent
        // base64-encoded as the initial response.
        std::string cred;
        cred += '\0';
        cred += login.user;
        cred += '\0';
        cred += login.secret;
        r = co_await command("AUTH PLAIN " + base64_encode(cred), d);
        break;
      }
      case Mechanism::Login: {
        // LOGIN sends user and secret as separate base64 lines, each only after a 334 prompt.
        r = co_await command("AUTH LOGIN", d);
        if (!r) co_return unexpected(r.error());
        if (r->code != 334) co_return unexpected(reply_error(*r));
        r = co_await command(base64_encode(login.user), d);
        if (!r) co_return unexpected(r.error());
        if (r->code != 334) co_return unexpected(reply_error(*r));
        r = co_await command(base64_encode(login.secret), d);
        break;
      }
      case Mechanism::Xoauth2: {
        // XOAUTH2 fields are separated by \x01 and the string ends with two of them.
        std::string cred = "user=" + login.user + "\x01" + "auth=Bearer " + login.secret + "\x01\x01";
        r = co_await command("AUTH XOAUTH2 " + base64_encode(cred), d);
        // A refused token comes as a 334 challenge holding the error; the
        // client answers with an empty line and the server then fails.
        if (r && r->code == 334) r = co_await command("", d);
        break;
      }
    }
    if (!r) co_return unexpected(r.error());
    // Only 235 counts as success, whichever mechanism ran.
    if (r->code != 235) co_return unexpected(reply_error(*r));
    co_return Res<>{};
  }

  Task<Res<>> transaction(const Envelope& envelope, std::string_view data) {
    const auto d = settings_.timing.reply;
    // Any byte at or above 0x80 in the sender or in any recipient sets the flag. SMTPUTF8 is added
    // only if the server offers it; otherwise MAIL goes out without it.
    bool non_ascii = false;
    auto scan = [&](std::string_view a) {
      for (unsigned char c : a)
        if (c >= 0x80) non_ascii = true;
    };
    scan(envelope.from);
    for (const auto& t : envelope.to) scan(t);
    std::string mail = "MAIL FROM:<" + envelope.from + ">";
    if (non_ascii && has_extension("SMTPUTF8")) mail += " SMTPUTF8";
    auto r = co_await command(mail, d);
    if (!r) co_return unexpected(r.error());
    if (r->code != 250) co_return unexpected(reply_error(*r));
    for (const auto& to : envelope.to) {
      r = co_await command("RCPT TO:<" + to + ">", d);
      if (!r) co_return unexpected(r.error());
      // 251 (the recipient will be forwarded) is accepted as well as 250.
      if (r->code != 250 && r->code != 251) co_return unexpected(reply_error(*r));
    }
    r = co_await command("DATA", d);
    if (!r) co_return unexpected(r.error());
    if (r->code != 354) co_return unexpected(reply_error(*r));
    const std::string stuffed = data_with_terminator(data);
    // data_end bounds the body write and, separately, the final reply.
    if (auto w = co_await write(stuffed, settings_.timing.data_end); !w) co_return w;
    // The server has the whole message now. Anything short of a reply that
    // can be read (no reply in time, a closed connection, a reply that does
    // not parse or never ends) leaves its fate unknown.
    r = co_await read_reply(settings_.timing.data_end);
    // Every failure here becomes Unconfirmed and drops the cause: a timeout or a lost connection
    // cannot tell whether the message was delivered.
    if (!r) co_return unexpected(err(E::Kind::Unconfirmed));
    if (r->code != 250) co_return unexpected(reply_error(*r));
    co_return Res<>{};
  }

  std::shared_ptr<Session> self_;
  Strand strand_;
  Server server_;
  std::optional<Login> login_;
  Envelope envelope_;
  // Views the caller's message bytes without owning them; they must stay valid until run's task
  // has finished.
  std::string_view data_;
  Settings settings_;
  // Declared before ctx_ because make_context writes into it while ctx_ is initialized.
  std::string ctx_error_;
  // Declared before stream_, which is built from it; member order gives this construction order.
  ssl::context ctx_;
  ssl::stream<tcp::socket> stream_;
  std::string inbuf_;
  std::vector<Extension> extensions_;
  bool tls_ = false;
};

}  // namespace

// The return after the switch covers values outside the enumerators.
std::string_view mechanism_name(Mechanism m) {
  switch (m) {
    case Mechanism::Plain:
      return "PLAIN";
    case Mechanism::Login:
      return "LOGIN";
    case Mechanism::Xoauth2:
      return "XOAUTH2";
  }
  return "PLAIN";
}

// Builds a label for the kind, adds the code only for Permanent and Transient, then appends ":
// cause" when a cause is present. For example, Transient with code 451 and cause "try later" gives
// "transient error (451): try later".
std::string SmtpError::display() const {
  std::string s;
  switch (kind) {
    case Kind::Permanent:
      s = "permanent error (" + std::to_string(code) + ")";
      break;
    case Kind::Transient:
      s = "transient error (" + std::to_string(code) + ")";
      break;
    case Kind::Response:
      s = "response error";
      break;
    case Kind::Client:
      s = "internal client error";
      break;
    case Kind::Connection:
      s = "Connection error";
      break;
    case Kind::Network:
      s = "network error";
      break;
    case Kind::Tls:
      s = "tls error";
      break;
    case Kind::Shutdown:
      s = "transport has been shut down";
      break;
    case Kind::Unconfirmed:
      s = "the server did not confirm the message; it may have been sent";
      break;
  }
  if (!cause.empty()) s += ": " + cause;
  return s;
}

// Rejects control bytes (CR and LF among them), DEL and angle brackets, any of which would break
// the "<...>" command line. Bytes at or above 0x80 pass, for SMTPUTF8.
bool envelope_address_ok(std::string_view address) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f || c == '<' || c == '>') return false;
  return true;
}

// Dot-stuffs the body and appends the end marker. Line endings are kept as given. For example,
// "a\n.b" becomes "a\n..b\r\n.\r\n": the line starting with "." gets an extra dot, and the
// unterminated last line gets CRLF. Empty data yields only ".\r\n".
std::string data_with_terminator(std::string_view data) {
  std::string out;
  // The size hint allows about one stuffed dot per 64 bytes plus room for the terminator; it only
  // avoids regrowth and does not limit the output.
  out.reserve(data.size() + data.size() / 64 + 8);
  // Whole lines are copied at once; a line that starts with "." gets one more.
  size_t pos = 0;
  while (pos < data.size()) {
    if (data[pos] == '.') out += '.';
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
    out.append(data.data() + pos, end - pos);
    pos = end;
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  out += ".\r\n";
  return out;
}

Task<Expected<void, SmtpError>> send_mail(const asio::any_io_executor& ex, Server server, std::optional<Login> login,
                                          Envelope envelope, std::string_view data, Settings settings) {
  auto session = std::make_shared<Session>(asio::make_strand(ex), std::move(server), std::move(login),
                                           std::move(envelope), data, std::move(settings));
  // The session owns itself until its run ends; it runs on its strand.
  session->keep_alive(session);
  // The returned awaitable finishes with run's result; the session's work runs on its own strand,
  // not on the caller's executor.
  return asio::co_spawn(session->strand(), session->run(), asio::use_awaitable);
}

}  // namespace qv::net::smtp
