// The IMAP command writer: builds one command's bytes from typed pieces.
// Outside text never reaches a command unchecked: quoted strings refuse CR,
// LF and NUL (RFC 3501: QUOTED-CHAR excludes CR and LF), message ids must be
// decimal UIDs, and 8-bit or multi-line data goes out as a literal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/util/expected.hpp"
#include "net/imap/error.hpp"

namespace qv::net::imap {

// One command, without its tag. `parts[0]` follows "TAG "; each later part
// follows a synchronising literal, so the sender writes a part, waits for
// the server's "+" continuation, then writes the next. With LITERAL+ the
// command is one part.
struct Command {
  std::vector<std::string> parts;
  // The command name, for error texts and logs ("LOGIN", "UID FETCH").
  std::string name;
  // Text safe to log in place of the command (LOGIN and AUTHENTICATE hide
  // their arguments).
  bool secret = false;
  // What the command does to the session's selected mailbox, for the
  // session's record of it: SELECT and EXAMINE select `mailbox` (their
  // mailbox argument), UNSELECT and CLOSE leave it.
  enum class Selection { None, Selects, Leaves };
  Selection selection = Selection::None;
  std::string mailbox;
};

class CommandBuilder {
 public:
  // `literal_plus`: the server offered LITERAL+ (RFC 7888), so literals
  // need no round trip.
  explicit CommandBuilder(std::string_view name, bool literal_plus = false);

  // Trusted protocol text (keywords, item lists built by the host itself).
  CommandBuilder& raw(std::string_view text);
  // A quoted string; CR, LF or NUL in `text` fail the command with the
  // validate error. Backslash and double quote are escaped.
  CommandBuilder& quoted(std::string_view text);
  // A literal {N} with the bytes following.
  CommandBuilder& literal(std::string_view bytes);
  // An astring: an atom when every byte is an atom character, else a quoted
  // string when it has no CR/LF/NUL and no 8-bit byte, else a literal.
  CommandBuilder& astring(std::string_view text);
  // A mailbox name as the server listed it: "INBOX" and plain names as a
  // quoted string (the form every server accepts), a literal when needed.
  CommandBuilder& mailbox(std::string_view name);
  // A message id that must be a decimal UID ("42"); anything else fails the
  // command with the validate error.
  CommandBuilder& uid(std::string_view message_id);
  // A list of such ids joined by ","; an empty list fails.
  CommandBuilder& uid_list(const std::vector<std::string>& message_ids);
  CommandBuilder& number(uint64_t n);
  CommandBuilder& sp();
  CommandBuilder& secret();

  Expected<Command, ImapError> build();  // moves the command out

 private:
  Command cmd_;
  bool literal_plus_;
  std::optional<ImapError> error_;
};

// Parses a message id as a UID: 1 to 4294967295 in decimal, without sign or
// leading zeros; nothing else.
std::optional<uint32_t> parse_uid(std::string_view message_id);

// The IMAP quoted form of a text, escaping backslash and double quote.
// Callers that put outside text into a command use CommandBuilder::quoted,
// which also refuses line breaks.
std::string quote_string(std::string_view text);

// A UID range "a:b" or "n:*" written in decimal.
std::string uid_range(uint32_t lo, std::optional<uint32_t> hi);

}  // namespace qv::net::imap
