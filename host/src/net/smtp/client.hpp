// Our SMTP submission client (RFC 5321) on Asio: TLS from the first byte,
// required STARTTLS (RFC 3207) or plain text; SASL PLAIN, LOGIN or XOAUTH2;
// one message per connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "base/util/expected.hpp"

namespace qv::net::smtp {

enum class Security { Tls, StartTls, None };
enum class Mechanism { Plain, Login, Xoauth2 };

std::string_view mechanism_name(Mechanism m);

// Bounded waits of one submission.
struct Timing {
  std::chrono::milliseconds connect{30'000};    // TCP connect and the TLS handshake
  std::chrono::milliseconds reply{60'000};      // each command's whole reply
  std::chrono::milliseconds data_end{300'000};  // sending the data; its whole final reply
};

struct Server {
  std::string host;
  uint16_t port = 0;
  Security security = Security::Tls;
};

// The login: the first mechanism of `mechanisms` that the server offers is used.
struct Login {
  std::string user;
  std::string secret;  // password, or the access token for XOAUTH2
  std::vector<Mechanism> mechanisms;
};

struct Envelope {
  std::string from;
  std::vector<std::string> to;
};

struct Settings {
  Timing timing;
  std::string helo_name;                    // empty: the computer's name
  std::vector<std::string> extra_ca_files;  // trusted besides the system's (tests)
};

// Failures, by kind; the display text is the kind's text, then ": " and the
// cause when there is one. Unconfirmed: the data went out whole but no
// readable reply to its end came (a timeout, a closed connection, a reply
// that does not parse or is too long), so the server may have taken the
// message; such a send must not be repeated unasked.
struct SmtpError {
  enum class Kind { Permanent, Transient, Response, Client, Connection, Network, Tls, Shutdown, Unconfirmed };
  Kind kind = Kind::Client;
  int code = 0;  // for Permanent and Transient
  std::string cause;

  std::string display() const;
};

// Submits `data` (an Internet message with CRLF line ends) for the envelope,
// on a strand of `ex`. Success means the server accepted the data. `data`
// must outlive the returned task.
Task<Expected<void, SmtpError>> send_mail(const asio::any_io_executor& ex, Server server, std::optional<Login> login,
                                          Envelope envelope, std::string_view data, Settings settings = {});

// Dot-stuffing of RFC 5321 section 4.5.2 and the final "." line.
std::string data_with_terminator(std::string_view data);

// An envelope address may not hold control characters, angle brackets or line
// breaks: they would break the command line it stands in.
bool envelope_address_ok(std::string_view address);

}  // namespace qv::net::smtp
