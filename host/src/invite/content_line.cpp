#include "invite/content_line.hpp"

#include "base/util/text.hpp"
#include "mime/charset.hpp"

namespace qv::invite {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// RFC 5545 section 3.1: "a long line can be split between any two
// characters by inserting a CRLF immediately followed by a single linear
// white-space character", and a folding writer may split a character's
// octets (the RFC asks parsers to unfold before decoding). So octets are
// unfolded first and the charset decided on the whole unfolded text: UTF-8
// when it reads as UTF-8, else the charset the part named, else
// windows-1252, as a mail part's text reads. Lines that end in LF alone are
// taken too; a lone CR does not end a line.
std::vector<std::string> unfold_ical_lines(std::string_view bytes, const std::optional<std::string>& charset) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t lf = bytes.find('\n', start);
    std::string_view physical = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
    const bool continuation = !physical.empty() && (physical[0] == ' ' || physical[0] == '\t');
    if (continuation && !lines.empty())
      lines.back().append(physical.substr(1));
    else
      lines.emplace_back(physical);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  for (const auto& line : lines)
    if (!text::valid_utf8(line)) {
      // One reading for the whole file: any line that is no UTF-8 shows
      // that none of it is.
      std::optional<std::string_view> named;
      if (charset) named = mime::encoding_for_label(*charset);
      const std::string_view encoding = named && *named != "UTF-8" ? *named : "windows-1252";
      for (auto& l : lines) l = mime::decode_with_encoding(l, encoding);
      break;
    }
  return lines;
}

namespace {

// Splits `s` at every `sep` that stands outside double quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t begin = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"')
      quoted = !quoted;
    else if (s[i] == sep && !quoted) {
      out.push_back(s.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  out.push_back(s.substr(begin));
  return out;
}

}  // namespace

// contentline = name *(";" param ) ":" value CRLF
// The head ends at the first colon outside a quoted-string: a parameter
// value such as CN="Doe: Jane" may hold colons of its own.
std::optional<IcalProperty> parse_content_line(std::string_view line) {
  bool quoted = false;
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  auto segments = split_outside_quotes(line.substr(0, colon), ';');
  IcalProperty p;
  // No group prefix (section 3.1 "iana-token / x-name" only): a dotted name is kept whole.
  p.name = ascii_upper(text::trim_unicode_ws(segments[0]));
  if (p.name.empty()) return std::nullopt;
  size_t pos = 1;
  while (auto param = next_ical_param(segments, &pos)) p.params.push_back(std::move(*param));
  p.value = std::string(line.substr(colon + 1));
  return p;
}

// param = param-name "=" param-value *("," param-value)
// Several values stay one text; a segment without "=" is no parameter.
std::optional<std::pair<std::string, std::string>> next_ical_param(const std::vector<std::string_view>& segments,
                                                                   size_t* pos) {
  while (*pos < segments.size()) {
    std::string_view seg = segments[(*pos)++];
    size_t eq = seg.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = ascii_upper(text::trim_unicode_ws(seg.substr(0, eq)));
    std::string_view value = text::trim_unicode_ws(seg.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::make_pair(std::move(key), std::string(value));
  }
  return std::nullopt;
}

std::optional<std::string> ical_param(const std::vector<std::pair<std::string, std::string>>& params,
                                      std::string_view key) {
  for (const auto& [k, v] : params)
    if (text::iequals_ascii(k, key)) return v;
  return std::nullopt;
}

// ESCAPED-CHAR = ("\\" / "\;" / "\," / "\N" / "\n"); other escapes are read
// as the character itself, and a lone trailing backslash is dropped.
std::string unescape_ical_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (i + 1 == value.size()) break;
    char next = value[++i];
    out += (next == 'n' || next == 'N') ? '\n' : next;
  }
  return out;
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
  std::string_view t = text::trim_unicode_ws(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::vector<IcalProperty> read_ical_properties(std::string_view bytes, const std::optional<std::string>& charset) {
  std::vector<IcalProperty> out;
  for (const auto& line : unfold_ical_lines(bytes, charset))
    if (auto p = parse_content_line(line)) out.push_back(std::move(*p));
  return out;
}

}  // namespace qv::invite
