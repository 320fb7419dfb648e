// The parser's own renderings between plain text and HTML, used when a
// message has only one of the two bodies.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/text.hpp"
#include "mime/html_entities.hpp"
#include "mime/html_tag.hpp"
#include "mime/message.hpp"

namespace qv::mime {
namespace {

bool starts_with_ci(std::string_view s, size_t at, std::string_view p) {
  if (s.size() - at < p.size()) return false;
  return text::iequals_ascii(s.substr(at, p.size()), p);
}

// Appends `s` to `out` with HTML's named character references and numeric
// references decoded. The ";" that ends a reference is looked for no further
// than the longest name: a text of "&" without one costs one look each.
void append_decoded_entities(std::string& out, std::string_view s) {
  const size_t reach = longest_entity_name() + 1;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      // The text up to the next reference, in one piece.
      size_t amp = std::min(s.find('&', i), s.size());
      out.append(s.substr(i, amp - i));
      i = amp;
      continue;
    }
    size_t semi = s.substr(i + 1, reach).find(';');
    if (semi == std::string_view::npos) {
      out += s[i++];
      continue;
    }
    semi += i + 1;
    std::string_view name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (auto text = named_entity_text(name)) {
      out += *text;
      done = true;
    }
    if (!done && name.size() >= 2 && name[0] == '#') {
      uint32_t cp = 0;
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        int d = (c >= '0' && c <= '9')          ? c - '0'
                : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : -1;
        if (d < 0)
          ok = false;
        else
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        text::append_utf8(out, cp);
        done = true;
      }
    }
    if (done)
      i = semi + 1;
    else
      out += s[i++];
  }
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_block_tag(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {"p",          "div", "br", "tr",      "li",      "h1",     "h2",
                                                 "h3",         "h4",  "h5", "h6",      "ul",      "ol",     "table",
                                                 "blockquote", "pre", "hr", "section", "article", "header", "footer"};
  // Compared in lower case from a small copy: a 1 MB body has tens of
  // thousands of tags, and most of them are no block.
  if (name.empty() || name.size() > 10) return false;  // "blockquote" is the longest
  char lower[10];
  for (size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    lower[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  const std::string_view folded(lower, name.size());
  for (auto b : kBlocks)
    if (folded == b) return true;
  return false;
}

}  // namespace

size_t html_tag_end(std::string_view html, size_t lt) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t i = lt + 1;
  if (i < html.size() && html[i] == '/') ++i;
  // Only a tag name makes a tag with attributes; the rest ends at its first ">".
  if (i >= html.size() || !letter(html[i])) return html.find('>', lt);
  while (i < html.size() && !space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') return i;
    if (space(c) || c == '/') {
      ++i;
      continue;
    }
    // An attribute name (a leading "=" belongs to it), then its value, if any.
    ++i;
    while (i < html.size() && !space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    size_t j = i;
    while (j < html.size() && space(html[j])) ++j;
    if (j >= html.size() || html[j] != '=') {
      i = j;
      continue;
    }
    ++j;
    while (j < html.size() && space(html[j])) ++j;
    if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
      const size_t close = html.find(html[j], j + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
    } else {
      while (j < html.size() && !space(html[j]) && html[j] != '>') ++j;
      i = j;
    }
  }
  return std::string_view::npos;
}

std::string html_to_text(std::string_view html) {
  std::string out;
  out.reserve(html.size() / 2);
  size_t i = 0;
  std::string pending;  // text run waiting for entity decoding
  auto flush = [&] {
    append_decoded_entities(out, pending);
    pending.clear();
  };
  auto newline = [&] {
    flush();
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (out.empty() || out.back() != '\n') out += '\n';
  };
  while (i < html.size()) {
    char c = html[i];
    if (c != '<') {
      // Runs of white space in HTML render as one space.
      if (is_html_space(c)) {
        if (!pending.empty() ? pending.back() != ' ' : (!out.empty() && out.back() != ' ' && out.back() != '\n'))
          pending += ' ';
        ++i;
        continue;
      }
      // A run of visible text is taken whole.
      size_t end = i + 1;
      while (end < html.size() && !is_html_space(html[end]) && html[end] != '<') ++end;
      pending.append(html.substr(i, end - i));
      i = end;
      continue;
    }
    if (starts_with_ci(html, i, "<!--")) {
      size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    bool skipped = false;
    // Every skipped block's name starts with s, h or t.
    const char first = i + 1 < html.size() ? static_cast<char>(html[i + 1] | 0x20) : '\0';
    const bool may_skip = first == 's' || first == 'h' || first == 't';
    for (std::string_view block : {"style", "script", "head", "title"}) {
      if (!may_skip) break;
      if (!starts_with_ci(html, i + 1, block)) continue;
      size_t after = i + 1 + block.size();
      if (after < html.size() && (std::isalnum(static_cast<unsigned char>(html[after])) || html[after] == '-'))
        continue;
      std::string closing = "</" + std::string(block);
      size_t pos = i;
      size_t end = std::string_view::npos;
      while ((pos = html.find('<', pos + 1)) != std::string_view::npos) {
        if (starts_with_ci(html, pos, closing)) {
          end = html.find('>', pos);
          break;
        }
      }
      i = end == std::string_view::npos ? html.size() : end + 1;
      skipped = true;
      break;
    }
    if (skipped) continue;
    size_t close = html_tag_end(html, i);
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(i + 1, close - i - 1);
    if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
    size_t name_end = 0;
    while (name_end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[name_end])))) ++name_end;
    if (is_block_tag(tag.substr(0, name_end))) newline();
    i = close + 1;
  }
  flush();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  size_t start = out.find_first_not_of(" \n");
  if (start == std::string::npos) return std::string();
  out.erase(0, start);
  return out;
}

std::string text_to_html(std::string_view text) {
  std::string out = "<html><body>";
  out.reserve(text.size() + text.size() / 8 + 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') break;
        out += "<br>\n";
        break;
      case '\n':
        out += "<br>\n";
        break;
      default:
        out += c;
    }
  }
  out += "</body></html>";
  return out;
}

}  // namespace qv::mime
