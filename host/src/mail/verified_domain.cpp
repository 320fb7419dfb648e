#include "mail/verified_domain.hpp"

#include <array>

#include "base/util/text.hpp"

namespace qv::mail {
namespace {

constexpr std::array<std::string_view, 9> kSecondLevel = {"co", "com", "org", "net", "ac", "gov", "edu", "ne", "or"};

bool keep_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// What a byte of an Authentication-Results value stands in: the value's own
// text, a quoted string, or a comment (its parentheses included).
enum class Lex : unsigned char { Plain, Quoted, Comment };

// RFC 8601 section 2.2 writes the value with RFC 5322's quoted strings and
// comments (CFWS): a ";" inside them ends nothing, and what stands in a
// comment is no property. Comments nest; in both a backslash quotes the
// next byte. A quote inside a comment is read as opening a quoted string
// too: receivers quote the sender's address there ("domain of "a;b"@x
// designates ..."), and a ")" in it must not end the comment. A quote or
// comment left open runs to the end, so a value that does not close them
// reports no pass.
std::vector<Lex> lex(std::string_view v) {
  std::vector<Lex> kind(v.size(), Lex::Plain);
  size_t depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (!quoted && c == '(') ++depth;
    kind[i] = depth > 0 ? Lex::Comment : (quoted || c == '"') ? Lex::Quoted : Lex::Plain;
    if ((quoted || depth > 0) && c == '\\' && i + 1 < v.size()) {
      kind[i + 1] = kind[i];
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ')' && depth > 0) {
      --depth;
    }
  }
  return kind;
}

// One result of a value: its text with every comment made white space, and
// what each byte of it stands in.
struct Result {
  std::string text;
  std::vector<Lex> kind;
  // Whether the word `w` (a view into `text`) begins in the value's own text.
  bool plain_at(std::string_view w) const { return kind[static_cast<size_t>(w.data() - text.data())] == Lex::Plain; }
};

// The value cut at every ";" outside quoted strings and comments.
std::vector<Result> results(std::string_view v) {
  const std::vector<Lex> kind = lex(v);
  std::vector<Result> out(1);
  for (size_t i = 0; i < v.size(); ++i) {
    if (kind[i] == Lex::Plain && v[i] == ';') {
      out.emplace_back();
      continue;
    }
    out.back().text += kind[i] == Lex::Comment ? ' ' : v[i];
    out.back().kind.push_back(kind[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> registrable_domain(std::string_view host) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      labels.push_back(host.substr(start));
      break;
    }
    labels.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.size() < 2) return std::nullopt;
  if (labels.size() == 2) return std::string(host);
  size_t take = 2;
  const auto& last = labels.back();
  const auto& before = labels[labels.size() - 2];
  if (last.size() == 2) {
    for (auto sl : kSecondLevel)
      if (before == sl) take = 3;
  }
  std::string out;
  for (size_t i = labels.size() - take; i < labels.size(); ++i) {
    if (!out.empty() || i != labels.size() - take) out += '.';
    out += labels[i];
  }
  return out;
}

std::optional<std::string> authserv_domain(std::string_view value) {
  const std::string first = std::move(results(value).front().text);
  std::string_view head = text::trim_unicode_ws(first);
  if (head.find('=') != std::string_view::npos) return std::nullopt;
  auto words = text::split_unicode_ws(head);
  if (words.empty()) return std::nullopt;
  return registrable_domain(words.front());
}

bool same_authserv_domain(std::string_view value, std::string_view domain) {
  auto d = authserv_domain(value);
  return d && *d == domain;
}

std::optional<std::string> dmarc_verified_domain(std::string_view from, const std::vector<std::string>& values,
                                                 bool trust_first) {
  size_t at = from.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string d = text::to_lower_ascii(from.substr(at + 1));
  if (values.empty()) return std::nullopt;

  // Only the topmost value speaks for the receiving service (RFC 8601
  // section 7.2): the server adds its own header above what arrived, so any
  // value below it, even one naming the same service, may have come with
  // the message. A first value that names no service counts only when the
  // caller trusts it.
  const std::string value = text::to_lower_ascii(values.front());
  if (!authserv_domain(value) && !trust_first) return std::nullopt;

  for (const Result& result : results(value)) {
    std::string_view piece = text::trim_unicode_ws(result.text);
    if (piece.empty() || !result.plain_at(piece)) continue;
    // A pass written after a fail is no pass.
    if (piece.substr(0, 10) == "dmarc=fail") return std::nullopt;
    if (piece.substr(0, 10) != "dmarc=pass") continue;
    for (auto word : text::split_unicode_ws(piece)) {
      if (!result.plain_at(word) || word.substr(0, 12) != "header.from=") continue;
      std::string_view v = word.substr(12);
      while (!v.empty() && !keep_char(v.front())) v.remove_prefix(1);
      while (!v.empty() && !keep_char(v.back())) v.remove_suffix(1);
      if (v == d) return d;
      if (d.size() > v.size() && d.compare(d.size() - v.size(), v.size(), v) == 0 &&
          d[d.size() - v.size() - 1] == '.') {
        auto rv = registrable_domain(v);
        auto rd = registrable_domain(d);
        if (rv && rd && *rv == *rd) return d;
      }
      break;  // further header.from= words of this result are not looked at
    }
  }
  return std::nullopt;
}

}  // namespace qv::mail
