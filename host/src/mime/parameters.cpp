/*
 * Reads the parameters of a Content-Type or Content-Disposition value. split_parameters cuts the
 * text after the first ";" into key and value pairs, parameter_segment keeps the starred RFC 2231
 * sections of one name, and join_segments orders them, joins them and converts the bytes to UTF-8.
 * rfc2231_parameter chains these three steps.
 */
#include "mime/parameters.hpp"

#include <algorithm>
#include <charconv>

#include "base/util/text.hpp"
#include "mime/charset.hpp"

namespace qv::mime {
namespace {

// "%" and two hex digits become that byte, so "a%20b" gives "a b"; a "%" without two hex digits
// after it, as in "50%" or "%4", stays as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && text::hex_digit_value(s[i + 1]) >= 0 &&
        text::hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(text::hex_digit_value(s[i + 1]) * 16 + text::hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// quoted-string = DQUOTE *(qtext / quoted-pair) DQUOTE, from the quote at
// `at`; ends at the closing quote or the end of the value.
std::string quoted_string(std::string_view s, size_t& at) {
  std::string out;
  for (++at; at < s.size(); ++at) {
    if (s[at] == '"') {
      ++at;
      break;
    }
    // A backslash takes the next byte literally; a backslash that ends the value is kept. On
    // return `at` is past the closing quote, or at the end.
    if (s[at] == '\\' && at + 1 < s.size()) ++at;
    out += s[at];
  }
  return out;
}

}  // namespace

std::optional<ParamSegment> parameter_segment(std::string_view key, std::string_view value,
                                              std::string_view lower_name) {
  const std::string lower_key = text::to_lower_ascii(key);
  // Only a key of the name followed by "*" gives a segment: a plain "filename=" key, or
  // "filenames*", gives none.
  if (lower_key.size() <= lower_name.size() || lower_key.compare(0, lower_name.size(), lower_name) != 0 ||
      lower_key[lower_name.size()] != '*')
    return std::nullopt;
  std::string_view rest = std::string_view(lower_key).substr(lower_name.size() + 1);
  ParamSegment seg;
  // "filename*" and "filename*0*" are extended, with section 0; "filename*1" is plain, with
  // section 1.
  seg.extended = rest.empty() || rest.back() == '*';
  while (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
  uint32_t n = 0;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // A section that does not parse completely, such as "x" or "1a", reads as 0.
  seg.section = (!rest.empty() && r.ec == std::errc() && r.ptr == rest.data() + rest.size()) ? n : 0;
  seg.value = std::string(value);
  return seg;
}

std::string join_segments(std::vector<ParamSegment> segs) {
  std::stable_sort(segs.begin(), segs.end(),
                   [](const ParamSegment& a, const ParamSegment& b) { return a.section < b.section; });
  std::string joined;
  std::optional<std::string_view> charset;
  for (size_t i = 0; i < segs.size(); ++i) {
    const auto& s = segs[i];
    if (!s.extended) {
      joined += s.value;
      continue;
    }
    std::string_view v = s.value;
    // Only the first segment after sorting may carry "charset'language'", and only when it is
    // extended and has two quotes; otherwise no charset is taken and nothing is stripped.
    if (i == 0) {
      // charset'language'value (RFC 2231 section 4): the bytes are text in
      // that charset.
      const size_t q1 = v.find('\'');
      if (q1 != std::string_view::npos) {
        const size_t q2 = v.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
          charset = v.substr(0, q1);
          v = v.substr(q2 + 1);
        }
      }
    }
    joined += percent_decode(v);
  }
  // The charset table comes first, then the system converter; with neither, or no charset, the
  // bytes become UTF-8 with replacement characters.
  if (charset) {
    if (auto text = decode_labelled(joined, *charset)) return std::move(*text);
    if (auto text = decode_with_system_converter(joined, *charset)) return std::move(*text);
  }
  return text::to_valid_utf8(joined);
}

std::vector<Parameter> split_parameters(std::string_view v) {
  std::vector<Parameter> out;
  // The type (or disposition) before the first ";" is no parameter.
  size_t at = v.find(';');
  while (at != std::string_view::npos && at < v.size()) {
    ++at;  // past ";"
    const size_t eq = v.find_first_of("=;", at);
    if (eq == std::string_view::npos) break;
    // A ";" before any "=" marks a parameter without a value, which is skipped.
    if (v[eq] == ';') {
      at = eq;
      continue;
    }
    Parameter p;
    p.key = std::string(trimmed(v.substr(at, eq - at)));
    at = eq + 1;
    while (at < v.size() && blank(v[at])) ++at;
    if (at < v.size() && v[at] == '"') {
      p.value = quoted_string(v, at);
      // Whatever follows the closing quote, up to the next ";", is dropped.
      at = v.find(';', at);
    } else {
      const size_t end = v.find(';', at);
      p.value = std::string(trimmed(v.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
      at = end;
    }
    if (!p.key.empty()) out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::string> rfc2231_parameter(std::string_view field_value, std::string_view name) {
  const std::string lower = text::to_lower_ascii(name);
  std::vector<ParamSegment> segs;
  for (const auto& p : split_parameters(field_value))
    if (auto s = parameter_segment(p.key, p.value, lower)) segs.push_back(std::move(*s));
  // None when no key is starred.
  if (segs.empty()) return std::nullopt;
  return join_segments(std::move(segs));
}

}  // namespace qv::mime
