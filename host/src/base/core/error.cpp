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
  if (code == ETIMEDOUT) k = Kind::TimedOut;
  else if (code == ECONNREFUSED) k = Kind::ConnectionRefused;
  else if (code == ENOENT) k = Kind::NotFound;
  return {k, std::string(msg) + " (os error " + std::to_string(code) + ")"};
}

IoError IoError::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return from_errno(ec.value());
  return {Kind::Other, ec.message()};
}

ImapError ImapError::bad(std::string_view code, std::string_view info) {
  return {Kind::Bad, "code: " + std::string(code) + ", info: " + std::string(info), {}};
}

ImapError ImapError::no(std::string_view code, std::string_view info) {
  return {Kind::No, "code: " + std::string(code) + ", info: " + std::string(info), {}};
}

ImapError ImapError::validate(char bad_char) {
  std::string shown;
  if (bad_char == '\r') shown = "\\r";
  else if (bad_char == '\n') shown = "\\n";
  else if (bad_char == '\0') shown = "\\0";
  else shown = std::string(1, bad_char);
  return {Kind::Validate, "invalid character in input: '" + shown + "'", {}};
}

std::string ImapError::display() const {
  switch (kind) {
    case Kind::Io: return "io: " + io.message;
    case Kind::Bad: return "bad response: " + text;
    case Kind::No: return "no response: " + text;
    case Kind::ConnectionLost: return "connection lost";
    case Kind::Parse: return "parse: " + text;
    case Kind::Validate: return "validate: " + text;
    case Kind::Append: return "could not append mail to mailbox";
  }
  return text;
}

AppError AppError::network(IoError e) {
  AppError a(Kind::Network, std::move(e.message));
  a.io_kind_ = e.kind;
  return a;
}

AppError AppError::imap(ImapError e) {
  AppError a(Kind::Imap, e.display());
  a.imap_kind_ = e.kind;
  if (e.kind == ImapError::Kind::Io) a.io_kind_ = e.io.kind;
  return a;
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::PlainMessage: return payload_;
    case Kind::AccountNotFound: return "Account not found: " + text::clip(payload_);
    case Kind::Auth: return "Authentication failed: " + payload_;
    case Kind::Network: return "Network error: " + payload_;
    case Kind::Imap: return "IMAP error: " + payload_;
    case Kind::Http: return "HTTP error: " + payload_;
    case Kind::CredentialStore: return "Credential store error: " + payload_;
    case Kind::Json: return payload_;
  }
  return payload_;
}

bool AppError::is_connection_error() const {
  if (kind_ == Kind::Network) return true;
  return kind_ == Kind::Imap &&
         (imap_kind_ == ImapError::Kind::Io || imap_kind_ == ImapError::Kind::ConnectionLost);
}

}  // namespace qv
