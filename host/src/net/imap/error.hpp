// The IMAP client's error: what went wrong, by kind, with the inner text the
// user reads after "IMAP error: ". The kinds decide what a pooled session
// does next: io and connection lost reconnect and retry once, the others
// are answered as they are.
#pragma once

#include <string>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::net::imap {

struct ImapError {
  enum class Kind { Io, Bad, No, ConnectionLost, Parse, Validate, Append };
  Kind kind = Kind::Parse;
  std::string text;
  IoError io;  // for Kind::Io
  // The response code's name of a NO or BAD ("BADCHARSET"), upper case;
  // empty when the reply had none.
  std::string code = {};

  static ImapError from_io(IoError e) { return {Kind::Io, {}, std::move(e)}; }
  static ImapError bad(std::string_view code, std::string_view info);
  static ImapError no(std::string_view code, std::string_view info);
  static ImapError connection_lost() { return {Kind::ConnectionLost, {}, {}}; }
  static ImapError parse(std::string t) { return {Kind::Parse, std::move(t), {}}; }
  static ImapError validate(char bad_char);
  static ImapError append() { return {Kind::Append, {}, {}}; }

  std::string display() const;
  // The io and connection-lost kinds: the connection is gone or in doubt.
  bool is_connection_error() const { return kind == Kind::Io || kind == Kind::ConnectionLost; }
  // The host's error for it ("IMAP error: {}").
  AppError to_app_error() const { return AppError::imap(display(), is_connection_error()); }
};

}  // namespace qv::net::imap
