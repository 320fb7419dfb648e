/*
 * Turns typed arguments into the bytes of one IMAP command. CommandBuilder appends each piece to
 * the last entry of Command::parts, and a synchronising literal opens a new entry, so the sender
 * can wait for the server's continuation between entries. Each checking method records only the
 * first failure in error_ and skips its piece, so calls keep chaining and build() returns that
 * error instead of the command.
 */
#include "net/imap/command.hpp"

#include "net/imap/types.hpp"

namespace qv::net::imap {

namespace {

// Controls, DEL and every byte from 0x80 up are refused, so 8-bit text never goes out as an atom.
bool is_atom_char(unsigned char c) {
  if (c <= 0x1f || c >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case ' ':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}

// Returns the first CR, LF or NUL found, so the validate error can name it.
std::optional<char> forbidden_in_quoted(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return c;
  return std::nullopt;
}

}  // namespace

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::optional<uint32_t> parse_uid(std::string_view id) {
  // Only the canonical form names a message: no sign, no leading zero
  // (RFC 9051 nz-number), so that each UID has exactly one id.
  if (id.empty() || id.size() > 10 || id.front() == '0') return std::nullopt;
  uint64_t n = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // At most ten digits reach 9999999999, which fits in 64 bits, so the sum cannot overflow before
  // values above 4294967295 are refused here.
  if (n == 0 || n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(n);
}

// uid_range(5, none) gives "5:*"; uid_range(5, 9) gives "5:9".
std::string uid_range(uint32_t lo, std::optional<uint32_t> hi) {
  return std::to_string(lo) + ":" + (hi ? std::to_string(*hi) : std::string("*"));
}

// parts starts with the name alone, so a following argument needs sp() first to get its separating
// space.
CommandBuilder::CommandBuilder(std::string_view name, bool literal_plus) : literal_plus_(literal_plus) {
  cmd_.name = std::string(name);
  cmd_.parts.emplace_back(name);
  if (iequals(name, "SELECT") || iequals(name, "EXAMINE"))
    cmd_.selection = Command::Selection::Selects;
  else if (iequals(name, "UNSELECT") || iequals(name, "CLOSE"))
    cmd_.selection = Command::Selection::Leaves;
}

CommandBuilder& CommandBuilder::raw(std::string_view text) {
  // Always appends to the last part, so text added after a synchronising literal goes into the
  // part sent after the continuation.
  cmd_.parts.back() += text;
  return *this;
}

CommandBuilder& CommandBuilder::sp() { return raw(" "); }

CommandBuilder& CommandBuilder::secret() {
  cmd_.secret = true;
  return *this;
}

CommandBuilder& CommandBuilder::number(uint64_t n) { return raw(std::to_string(n)); }

CommandBuilder& CommandBuilder::quoted(std::string_view text) {
  if (auto bad = forbidden_in_quoted(text)) {
    if (!error_) error_ = ImapError::validate(*bad);
    return *this;
  }
  return raw(quote_string(text));
}

CommandBuilder& CommandBuilder::literal(std::string_view bytes) {
  // For "abc", "{3}\r\n" ends the current part and "abc" starts a new one. With LITERAL+,
  // "{3+}\r\nabc" stays in the same part.
  std::string marker = "{" + std::to_string(bytes.size()) + (literal_plus_ ? "+}\r\n" : "}\r\n");
  cmd_.parts.back() += marker;
  if (literal_plus_) {
    cmd_.parts.back() += bytes;
  } else {
    cmd_.parts.emplace_back(bytes);
  }
  return *this;
}

CommandBuilder& CommandBuilder::astring(std::string_view text) {
  bool atom = !text.empty();
  bool eight_bit = false;
  for (unsigned char c : text) {
    if (!is_atom_char(c)) atom = false;
    if (c >= 0x80) eight_bit = true;
  }
  // "INBOX" goes out as an atom and "my box" as a quoted string. Text with an 8-bit byte or a line
  // break becomes a literal. Empty text cannot be an atom, so it goes out quoted as "".
  if (atom) return raw(text);
  if (!eight_bit && !forbidden_in_quoted(text)) return quoted(text);
  return literal(text);
}

CommandBuilder& CommandBuilder::mailbox(std::string_view name) {
  // Only a selecting command records the name, for the session's note of the mailbox it selects.
  if (cmd_.selection == Command::Selection::Selects) cmd_.mailbox = std::string(name);
  bool eight_bit = false;
  for (unsigned char c : name)
    if (c >= 0x80) eight_bit = true;
  if (!eight_bit && !forbidden_in_quoted(name)) return quoted(name);
  return literal(name);
}

CommandBuilder& CommandBuilder::uid(std::string_view message_id) {
  auto n = parse_uid(message_id);
  if (!n) {
    if (!error_) {
      // Name the first offending byte; an empty or zero id names "0".
      char bad = '0';
      for (char c : message_id)
        if (c < '0' || c > '9') {
          bad = c;
          break;
        }
      error_ = ImapError::validate(bad);
    }
    return *this;
  }
  return number(*n);
}

CommandBuilder& CommandBuilder::uid_list(const std::vector<std::string>& ids) {
  if (ids.empty()) {
    if (!error_) error_ = ImapError::validate(',');
    return *this;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    // A bad id still gets its comma; the command is discarded at build() in any case.
    if (i) raw(",");
    uid(ids[i]);
  }
  return *this;
}

Expected<Command, ImapError> CommandBuilder::build() {
  // The first recorded error wins, and the partly built command is dropped.
  if (error_) return unexpected(std::move(*error_));
  return std::move(cmd_);
}

}  // namespace qv::net::imap
