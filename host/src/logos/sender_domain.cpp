/*
 * Turns a raw sender domain into the form the logo caches key on, checks its shape, and classifies
 * it. site_of and bimi_names rely on mail::registrable_domain and fall back to the domain itself.
 * is_webmail_domain matches the registrable domain against a fixed list of full names and a list
 * of first labels.
 */
#include "logos/sender_domain.hpp"

#include <array>

#include "base/util/text.hpp"
#include "mail/verified_domain.hpp"

namespace qv::logos {

namespace {

constexpr std::array<std::string_view, 44> kWebmailDomains = {
    "gmail.com",   "googlemail.com",  "yahoo.com",    "ymail.com",    "rocketmail.com", "hotmail.com",
    "outlook.com", "live.com",        "msn.com",      "aol.com",      "icloud.com",     "me.com",
    "mac.com",     "protonmail.com",  "proton.me",    "pm.me",        "gmx.com",        "gmx.net",
    "gmx.de",      "web.de",          "t-online.de",  "freenet.de",   "mail.com",       "mail.ru",
    "yandex.ru",   "zoho.com",        "fastmail.com", "tutanota.com", "orange.fr",      "wanadoo.fr",
    "free.fr",     "sfr.fr",          "laposte.net",  "libero.it",    "virgilio.it",    "btinternet.com",
    "sky.com",     "virginmedia.com", "comcast.net",  "verizon.net",  "att.net",        "qq.com",
    "163.com",     "naver.com",
};

// Matched against the registrable domain's first label only, so any registrable domain starting
// with one of these counts, including one under another country domain.
constexpr std::array<std::string_view, 8> kWebmailLabels = {
    "gmail", "yahoo", "hotmail", "outlook", "live", "aol", "gmx", "yandex",
};

bool domain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string normalise_domain(std::string_view domain) {
  std::string_view s = text::trim_unicode_ws(domain);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return text::to_lower_ascii(s);
}

bool valid_domain(std::string_view d) {
  // The limit is in bytes; 253 is the longest text form of a DNS name without its final dot.
  if (d.empty() || d.size() > 253) return false;
  if (d.find('.') == std::string_view::npos || d.find("..") != std::string_view::npos) return false;
  if (d[0] == '.' || d[0] == '-') return false;
  for (char c : d)
    if (!domain_char(c)) return false;
  return true;
}

std::string site_of(std::string_view domain) {
  auto reg = mail::registrable_domain(domain);
  return reg ? *reg : std::string(domain);
}

bool is_webmail_domain(std::string_view domain) {
  std::string reg = site_of(domain);
  for (auto d : kWebmailDomains)
    if (reg == d) return true;
  // With no dot, the whole name is its first label.
  std::string_view first = std::string_view(reg).substr(0, reg.find('.'));
  for (auto l : kWebmailLabels)
    if (first == l) return true;
  return false;
}

std::vector<std::string> bimi_names(std::string_view domain) {
  std::vector<std::string> names{std::string(domain)};
  // A domain that is its own registrable domain, or has none, gives one name. "news.example.com"
  // gives itself, then "example.com".
  if (auto reg = mail::registrable_domain(domain); reg && *reg != domain) names.push_back(*reg);
  return names;
}

}  // namespace qv::logos
