#include "message/mailbox.hpp"

#include <arpa/inet.h>

#include "base/util/text.hpp"
#include "message/mime_encoding.hpp"

namespace qv::message {
namespace {

bool atext(unsigned char c) {
  return c >= 0x80 || is_atext(c);  // RFC 6532: UTF-8 in addresses
}

// dot-atom-text: atoms joined by single dots.
bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '.') {
      if (s[i + 1] == '.') return false;
    } else if (!atext(c)) {
      return false;
    }
  }
  return true;
}

// quoted-string without folding white space: qtext, blanks and quoted pairs.
// Control characters are never part of an address we send.
bool quoted_local(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (i + 2 >= s.size()) return false;
      unsigned char n = static_cast<unsigned char>(s[i + 1]);
      if (n < 0x20 || n == 0x7f) return false;
      ++i;
      continue;
    }
    if (c == '"' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool local_part(std::string_view s) {
  if (!text::valid_utf8(s)) return false;
  return dot_atom(s) || quoted_local(s);
}

bool ip_address(std::string_view s) {
  std::string z(s);
  unsigned char buf[16];
  return inet_pton(AF_INET, z.c_str(), buf) == 1 || inet_pton(AF_INET6, z.c_str(), buf) == 1;
}

// A host name label: letters, digits and inner hyphens, at most 63 bytes. A
// label with non-ASCII letters is an internationalised label (its IDNA form
// is the mail system's business); it must be UTF-8 without ASCII specials.
bool label(std::string_view l) {
  if (l.empty() || l.size() > 63) return false;
  if (l.front() == '-' || l.back() == '-') return false;
  for (unsigned char c : l) {
    if (c >= 0x80) continue;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  }
  return true;
}

bool domain(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '[' && s.back() == ']') {
    std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.substr(0, 5) == "IPv6:") return ip_address(inner.substr(5));
    return ip_address(inner);
  }
  if (ip_address(s)) return true;
  if (!text::valid_utf8(s) || s.size() > 253) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view l = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!label(l)) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> address_problem(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return "Missing domain or user";
  if (!local_part(address.substr(0, at))) return "Invalid email user";
  if (!domain(address.substr(at + 1))) return "Invalid email domain";
  return std::nullopt;
}

Result<Mailbox> mailbox_from_address(const EmailAddress& address) {
  if (auto why = address_problem(address.email))
    return fail_plain("Invalid address " + address.email + ": " + std::string(*why));
  return Mailbox{address.name, address.email};
}

Mailbox draft_mailbox(const EmailAddress& address) {
  if (!address_problem(address.email)) return Mailbox{address.name, address.email};
  std::string quoted = "\"";
  for (unsigned char c : address.email) {
    if (c < 0x20 || c == 0x7f) {
      quoted += ' ';
      continue;
    }
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += static_cast<char>(c);
  }
  quoted += '"';
  return Mailbox{address.name, std::move(quoted)};
}

std::string format_mailbox(const Mailbox& m, size_t column, size_t after) {
  if (!m.name || m.name->empty()) {
    // A draft's entry that is no address yet (one quoted string) goes in angle
    // brackets: bare, it is a phrase without an address, which lenient readers
    // join to the next mailbox as the start of its display name (GMime reads
    // `"bob", Sara <sara@example.com>` as one mailbox named "bob, Sara").
    if (address_problem(m.address)) return "<" + m.address + ">";
    return m.address;
  }
  const std::string name = phrase(*m.name, column);
  const std::string angle = "<" + m.address + ">";
  // A line that holds an encoded word ends by 76 characters (RFC 2047
  // section 2): the address goes on a line of its own when it would pass
  // that (angle-addr may follow folding white space, RFC 5322 3.4).
  const size_t last = name.rfind("\r\n");
  const size_t end = last == std::string::npos ? column + name.size() : name.size() - last - 2;
  if (name.find("=?") != std::string::npos && end + 1 + angle.size() + after > 76) return name + "\r\n " + angle;
  return name + " " + angle;
}

}  // namespace qv::message
