/*
 * Builds ImapError values and their text. bad() and no() fold a response code and its info into
 * one message, validate() writes a control byte escaped so the message stays on one line, and
 * display() prefixes the text with its kind.
 */
#include "net/imap/error.hpp"

namespace qv::net::imap {

ImapError ImapError::bad(std::string_view code, std::string_view info) {
  return {Kind::Bad, "code: " + std::string(code) + ", info: " + std::string(info), {}};
}

ImapError ImapError::no(std::string_view code, std::string_view info) {
  return {Kind::No, "code: " + std::string(code) + ", info: " + std::string(info), {}};
}

// A CR becomes the two characters \r, so validate('\r') reads "invalid character in input: '\r'".
ImapError ImapError::validate(char bad_char) {
  std::string shown;
  if (bad_char == '\r')
    shown = "\\r";
  else if (bad_char == '\n')
    shown = "\\n";
  else if (bad_char == '\0')
    shown = "\\0";
  else
    shown = std::string(1, bad_char);
  return {Kind::Validate, "invalid character in input: '" + shown + "'", {}};
}

std::string ImapError::display() const {
  switch (kind) {
    case Kind::Io:
      return "io: " + io.message;
    case Kind::Bad:
      return "bad response: " + text;
    case Kind::No:
      return "no response: " + text;
    case Kind::ConnectionLost:
      return "connection lost";
    case Kind::Parse:
      return "parse: " + text;
    case Kind::Validate:
      return "validate: " + text;
    case Kind::Append:
      return "could not append mail to mailbox";
  }
  return text;
}

}  // namespace qv::net::imap
