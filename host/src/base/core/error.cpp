#include "base/core/error.hpp"
#include "base/util/text.hpp"

#include <cerrno>
#include <cstring>

namespace qv {

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the message pointer.
  const char* msg = strerror_r(code, buf, sizeof buf);
  Kind k = Kind::Other;
  if (code == ETIMEDOUT)
    k = Kind::TimedOut;
  else if (code == ECONNREFUSED)
    k = Kind::ConnectionRefused;
  else if (code == ENOENT)
    k = Kind::NotFound;
  return {k, std::string(msg) + " (os error " + std::to_string(code) + ")"};
}

IoError IoError::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return from_errno(ec.value());
  return {Kind::Other, ec.message()};
}

AppError AppError::network(IoError e) {
  AppError a(Kind::Network, std::move(e.message));
  a.io_kind_ = e.kind;
  return a;
}

AppError AppError::imap(std::string text, bool connection_error) {
  AppError a(Kind::Imap, std::move(text));
  a.imap_connection_ = connection_error;
  return a;
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::PlainMessage:
      return payload_;
    case Kind::AccountNotFound:
      return "Account not found: " + text::clip(payload_);
    case Kind::Auth:
      return "Authentication failed: " + payload_;
    case Kind::Network:
      return "Network error: " + payload_;
    case Kind::Imap:
      return "IMAP error: " + payload_;
    case Kind::Http:
      return "HTTP error: " + payload_;
    case Kind::CredentialStore:
      return "Credential store error: " + payload_;
    case Kind::Json:
      return payload_;
  }
  return payload_;
}

bool AppError::is_connection_error() const {
  if (kind_ == Kind::Network) return true;
  return kind_ == Kind::Imap && imap_connection_;
}

}  // namespace qv
