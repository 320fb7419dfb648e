// What an account is, as both the account list (accounts.json) and the mail
// providers see it: its kind, and the address and transport security of a
// server. The stored forms of these live with the account list; the SMTP
// client keeps a security setting of its own, which the providers set from
// this one.
#pragma once

#include <cstdint>
#include <string>

namespace qv::mail {

// "icloud", "microsoft", "gmail" or "imap"; the values index the stored names.
enum class AccountKind { ICloud = 0, Microsoft = 1, Gmail = 2, Imap = 3 };

// "tls" (TLS from the first byte), "starttls" or "none"; the values index the
// stored names.
enum class Security { Tls = 0, StartTls = 1, None = 2 };

// An account's IMAP or SMTP server.
struct ServerConfig {
  std::string host;
  uint16_t port = 0;
  Security security = Security::Tls;
  bool operator==(const ServerConfig&) const = default;
};

}  // namespace qv::mail
