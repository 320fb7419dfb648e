// What an account is, as both the account list (accounts.json) and the mail
// providers see it: its kind, and the address and transport security of a
// server. The stored forms of these live with the account list; the SMTP
// client keeps a security setting of its own, which the providers set from
// this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::mail {

// "icloud", "microsoft", "gmail" or "imap"; the values index the stored names.
enum class AccountKind { ICloud = 0, Microsoft = 1, Gmail = 2, Imap = 3 };
inline constexpr std::array<const char*, 4> kAccountKindNames = {"icloud", "microsoft", "gmail", "imap"};
inline std::string_view wire_name(AccountKind k) { return kAccountKindNames[static_cast<size_t>(k)]; }

// "tls" (TLS from the first byte), "starttls" or "none"; the values index the
// stored names.
enum class Security { Tls = 0, StartTls = 1, None = 2 };
inline constexpr std::array<const char*, 3> kSecurityNames = {"tls", "starttls", "none"};
inline std::string_view wire_name(Security s) { return kSecurityNames[static_cast<size_t>(s)]; }

// An account's IMAP or SMTP server.
struct ServerConfig {
  std::string host;
  uint16_t port = 0;
  Security security = Security::Tls;
  bool operator==(const ServerConfig&) const = default;
};

// Its members on the wire and in accounts.json (base/json/describe.hpp).
constexpr std::string_view record_name(const ServerConfig&) { return "ServerConfig"; }
template <class W>
void describe(const ServerConfig& s, W& w) {
  w.member("host", s.host);
  w.member("port", s.port);
  w.member("security", s.security);
}

}  // namespace qv::mail
