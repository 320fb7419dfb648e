#include "mail/verified_domain.hpp"

#include <array>

#include "base/util/text.hpp"

namespace qv::mail {
namespace {

constexpr std::array<std::string_view, 9> kSecondLevel = {"co", "com", "org", "net", "ac", "gov", "edu", "ne", "or"};

bool keep_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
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
  std::string_view head = value.substr(0, value.find(';'));
  head = text::trim_unicode_ws(head);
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

  std::string_view rest = value;
  for (;;) {
    size_t semi = rest.find(';');
    std::string_view piece = text::trim_unicode_ws(rest.substr(0, semi));
    // A pass written after a fail is no pass.
    if (piece.substr(0, 10) == "dmarc=fail") return std::nullopt;
    if (piece.substr(0, 10) == "dmarc=pass") {
      for (auto word : text::split_unicode_ws(piece)) {
        if (word.substr(0, 12) != "header.from=") continue;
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
        break;  // further header.from= words of this piece are not looked at
      }
    }
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return std::nullopt;
}

}  // namespace qv::mail
