// AppError: the host's one error type. The interface only ever sees its
// display text.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/util/expected.hpp"

namespace qv {

// An I/O failure (socket, TLS, timeout, file). Its text is the message it was
// made with, or for an OS error the system's description plus " (os error N)".
struct IoError {
  enum class Kind { Other, TimedOut, UnexpectedEof, InvalidInput, NotFound, ConnectionRefused };
  Kind kind = Kind::Other;
  std::string message;

  static IoError timed_out(std::string m) { return {Kind::TimedOut, std::move(m)}; }
  static IoError eof(std::string m) { return {Kind::UnexpectedEof, std::move(m)}; }
  static IoError invalid_input(std::string m) { return {Kind::InvalidInput, std::move(m)}; }
  static IoError other(std::string m) { return {Kind::Other, std::move(m)}; }
  // From an errno value or a std::error_code of the system category.
  static IoError from_errno(int code);
  static IoError from_error_code(const std::error_code& ec);
};

class AppError {
 public:
  enum class Kind {
    PlainMessage = 0,
    AccountNotFound = 1,
    Auth = 2,
    Network = 3,
    Imap = 4,
    Http = 5,
    CredentialStore = 6,
    Json = 7,
  };

  AppError() = default;

  static AppError plain(std::string text) { return {Kind::PlainMessage, std::move(text)}; }
  static AppError account_not_found(std::string id) { return {Kind::AccountNotFound, std::move(id)}; }
  static AppError auth(std::string text) { return {Kind::Auth, std::move(text)}; }
  static AppError network(IoError e);
  // The IMAP client's error (its type lives with the client): its display
  // text, and whether it is of the io or connection-lost kind.
  static AppError imap(std::string text, bool connection_error);
  // `text` is the HTTP client's own description ("error sending request for url (...)").
  static AppError http(std::string text) { return {Kind::Http, std::move(text)}; }
  static AppError credential_store(std::string text) { return {Kind::CredentialStore, std::move(text)}; }
  static AppError json(std::string text) { return {Kind::Json, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The payload's own text (what fills the display text's placeholder).
  const std::string& payload() const { return payload_; }
  // The display text, the only form that reaches the interface.
  std::string display() const;

  // Network errors and the io and connection-lost kinds of IMAP errors: the
  // ones a pooled session reconnects and retries on.
  bool is_connection_error() const;
  IoError::Kind io_kind() const { return io_kind_; }

 private:
  AppError(Kind k, std::string p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_ = Kind::PlainMessage;
  std::string payload_;
  IoError::Kind io_kind_ = IoError::Kind::Other;
  bool imap_connection_ = false;
};

template <class T>
using Result = Expected<T, AppError>;

inline Unexpected<AppError> fail(AppError e) { return {std::move(e)}; }
inline Unexpected<AppError> fail_plain(std::string_view text) { return {AppError::plain(std::string(text))}; }

}  // namespace qv
