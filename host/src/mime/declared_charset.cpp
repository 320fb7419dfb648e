/*
 * Decides whether a text file's content names its own charset, first by an XML declaration at its
 * start, then by an HTML prescan of its first 1024 bytes. The prescan walks the bytes once, left
 * to right. Comments and "<!"/"<?" constructs are skipped to their closers. Other tags have their
 * attributes read past, so a "<meta" inside an attribute value is never taken for a tag, and meta
 * tags have their attributes checked. A comment or declaration that never closes ends the scan
 * with false.
 */
#include "mime/declared_charset.hpp"

#include <cctype>
#include <string>

#include "base/util/text.hpp"

namespace qv::mime {
namespace {

// The prescan looks no further than this (HTML standard, 13.2.3.2).
constexpr size_t kPrescanBytes = 1024;

// ASCII only, so bytes of other charsets pass unchanged, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_with_ci(std::string_view s, size_t at, std::string_view prefix) {
  // The length test comes first, so a prefix cut off by the end of `s` fails rather than matching
  // a shorter substring.
  return at + prefix.size() <= s.size() && text::iequals_ascii(s.substr(at, prefix.size()), prefix);
}

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

// "get an attribute" of the prescan: none at the end of the tag.
bool get_attribute(std::string_view s, size_t& at, Attribute& out) {
  while (at < s.size() && (is_space(s[at]) || s[at] == '/')) ++at;
  if (at >= s.size() || s[at] == '>') return false;
  out = {};
  // An "=" that would be the name's first character joins the name, as in the prescan: "==x" gives
  // name "=" and value "x".
  while (at < s.size() && !(is_space(s[at]) || s[at] == '/' || s[at] == '>' || (s[at] == '=' && !out.name.empty())))
    out.name += lower(s[at++]);
  while (at < s.size() && is_space(s[at])) ++at;
  if (at >= s.size() || s[at] != '=') return true;
  ++at;
  while (at < s.size() && is_space(s[at])) ++at;
  if (at < s.size() && (s[at] == '"' || s[at] == '\'')) {
    const char quote = s[at++];
    while (at < s.size() && s[at] != quote) out.value += s[at++];
    // Passes the closing quote; an unclosed quote takes the rest of the input, and the next call
    // returns false.
    if (at < s.size()) ++at;
    return true;
  }
  while (at < s.size() && !is_space(s[at]) && s[at] != '>') out.value += s[at++];
  return true;
}

// "extract a character encoding from a meta element": "charset", white
// space, "=", white space, then a value.
bool content_names_charset(std::string_view content) {
  // "text/html; charset=utf-8" matches at 11; "charset=" with nothing after it is skipped, so the
  // result is false.
  for (size_t at = 0; at + 7 <= content.size(); ++at) {
    if (!starts_with_ci(content, at, "charset")) continue;
    size_t i = at + 7;
    while (i < content.size() && is_space(content[i])) ++i;
    if (i >= content.size() || content[i] != '=') continue;
    ++i;
    while (i < content.size() && is_space(content[i])) ++i;
    if (i < content.size()) return true;
  }
  return false;
}

bool html_meta_names_charset(std::string_view s) {
  s = s.substr(0, kPrescanBytes);
  size_t at = 0;
  while (at < s.size()) {
    if (s.compare(at, 4, "<!--") == 0) {
      // Searching from at + 2 lets "<!-->" close on its own dashes: "-->" is found at 2, and `at`
      // becomes 5.
      const size_t end = s.find("-->", at + 2);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    // The space or "/" after "<meta" keeps "<metadata" out; that falls to the other-tag branch.
    if (starts_with_ci(s, at, "<meta") && at + 5 < s.size() && (is_space(s[at + 5]) || s[at + 5] == '/')) {
      at += 5;
      bool content_type = false, charset = false, content = false;
      Attribute a;
      while (get_attribute(s, at, a)) {
        if (a.name == "http-equiv" && text::iequals_ascii(a.value, "content-type")) content_type = true;
        if (a.name == "content" && content_names_charset(a.value)) content = true;
        if (a.name == "charset" && !a.value.empty()) charset = true;
      }
      if (charset || (content_type && content)) return true;
      continue;
    }
    if (s[at] == '<' && at + 1 < s.size() &&
        (std::isalpha(static_cast<unsigned char>(s[at + 1])) || s[at + 1] == '/')) {
      // Another tag: its attributes are read past, not looked at.
      at += s[at + 1] == '/' ? 2 : 1;
      while (at < s.size() && !is_space(s[at]) && s[at] != '>') ++at;
      Attribute a;
      // Stops with `at` on the ">" or at the end; the ">" is passed by the final ++at.
      while (get_attribute(s, at, a)) {}
      continue;
    }
    if (s.compare(at, 2, "<!") == 0 || s.compare(at, 2, "<?") == 0) {
      const size_t end = s.find('>', at);
      if (end == std::string_view::npos) return false;
      at = end + 1;
      continue;
    }
    ++at;
  }
  return false;
}

bool xml_declaration_names_encoding(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  // "<?xml-stylesheet" fails here because it has no white space after "<?xml".
  if (s.substr(0, 5) != "<?xml" || s.size() < 6 || !is_space(s[5])) return false;
  const size_t end = s.substr(0, kPrescanBytes).find("?>");
  if (end == std::string_view::npos) return false;
  const std::string_view decl = s.substr(5, end - 5);
  for (size_t at = decl.find("encoding"); at != std::string_view::npos; at = decl.find("encoding", at + 1)) {
    // `at` is at least 1 here, because decl begins with the white space checked above.
    if (!is_space(decl[at - 1])) continue;
    size_t i = at + 8;
    while (i < decl.size() && is_space(decl[i])) ++i;
    // Only the "=" is required; the value itself is not read.
    if (i < decl.size() && decl[i] == '=') return true;
  }
  return false;
}

}  // namespace

bool declares_own_charset(std::string_view content) {
  return xml_declaration_names_encoding(content) || html_meta_names_charset(content);
}

}  // namespace qv::mime
