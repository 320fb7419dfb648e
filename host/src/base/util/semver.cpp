/*
 * Parses and prints semantic versions. parse_semver first takes off the build part after the first
 * '+', then the pre-release part after the first '-' in what is left, and checks each as a
 * dot-separated list of identifiers. It then splits the remaining core at its first two dots into
 * three numbers. text() joins the fields back together, adding each suffix only when it is not
 * empty.
 */
#include "base/util/semver.hpp"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number is accepted only if it is all digits with no leading zero: "0" passes and "01" fails.
// At most 19 digits keeps the value below 10^19, which fits in uint64_t, so the loop cannot
// overflow. The error quotes the whole version text, not just this part.
Expected<uint64_t, std::string> number_part(std::string_view s, std::string_view whole) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19)
    return unexpected("invalid version `" + std::string(whole) + "`");
  uint64_t v = 0;
  for (char c : s) v = v * 10 + uint64_t(c - '0');
  return v;
}

// Each dot-separated identifier must be non-empty and hold only letters, digits or '-'. So "",
// "a..b" and "a." all fail.
bool valid_ident_list(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::text() const {
  std::string t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) t += "-" + pre;
  if (!build.empty()) t += "+" + build;
  return t;
}

Expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_ident_list(v.build)) return unexpected("invalid version `" + std::string(text) + "`");
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_ident_list(v.pre)) return unexpected("invalid version `" + std::string(text) + "`");
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return unexpected("invalid version `" + std::string(text) + "`");
  // All three parts are parsed before any is checked; the first failure found is returned.
  auto a = number_part(core.substr(0, d1), text);
  auto b = number_part(core.substr(d1 + 1, d2 - d1 - 1), text);
  auto c = number_part(core.substr(d2 + 1), text);
  if (!a) return unexpected(a.error());
  if (!b) return unexpected(b.error());
  if (!c) return unexpected(c.error());
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

}  // namespace qv
