#include "preview/preview_text.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"
#include "mime/charset.hpp"
#include "mime/html_tag.hpp"

namespace qv::preview {
namespace {

using text::hex_digit_value;

// Decodes one UTF-8 scalar at `i` of valid UTF-8; returns its length.
size_t next_char(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (i + n > s.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

bool at(const std::string& lower, size_t i, std::string_view p) { return lower.compare(i, p.size(), p) == 0; }

// What an HTML reduction skips beside plain tags.
struct TagRules {
  bool comments;                             // "<!--" up to the first "-->"
  std::span<const std::string_view> blocks;  // "<tag" (a plain prefix) up to the first "</tag>"
  bool stop_at_unclosed_block;               // a block without its closing tag ends the text; else it is passed over
};

// Scans `html` from `start`, matching on `lower` (its ASCII-lower-cased copy
// of the same length): text between tags is copied from `html`, every other
// tag becomes one space, and a tag without ">" ends the text.
std::string reduce_html(std::string_view html, const std::string& lower, size_t start, const TagRules& rules) {
  std::string out;
  out.reserve(html.size() / 2);
  // For each block: where its closing tag was last looked for, and found.
  std::vector<std::pair<size_t, size_t>> closings(rules.blocks.size(), {std::string::npos, std::string::npos});
  size_t i = start;
  while (i < html.size()) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));
    i = lt;
    if (rules.comments && at(lower, i, "<!--")) {
      size_t end = lower.find("-->", i);
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    bool skipped = false;
    for (size_t b = 0; b < rules.blocks.size(); ++b) {
      const auto tag = rules.blocks[b];
      if (lower.compare(i + 1, tag.size(), tag) != 0) continue;
      const std::string closing = "</" + std::string(tag) + ">";
      // A closing tag found from an earlier block still answers when it lies
      // ahead, and none found then means none now: blocks that are never
      // closed cost one search each, not one to the end.
      auto& [from, found] = closings[b];
      if (from == std::string::npos || from > i || (found != std::string::npos && found < i)) {
        found = lower.find(closing, i);
        from = i;
      }
      const size_t end = found;
      if (end == std::string::npos) {
        if (rules.stop_at_unclosed_block) return out;
        continue;
      }
      i = end + closing.size();
      skipped = true;
      break;
    }
    if (skipped) continue;
    size_t gt = mime::html_tag_end(html, i);
    if (gt == std::string_view::npos) break;
    i = gt + 1;
    out += ' ';
  }
  return out;
}

}  // namespace

std::string decode_base64_prefix(std::string_view bytes) {
  std::string clean;
  clean.reserve(bytes.size());
  for (char c : bytes)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') clean += c;
  clean.resize(clean.size() - clean.size() % 4);
  return base64_decode_strict(clean).value_or(std::string());
}

std::string decode_quoted_printable_prefix(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    char c = b[i];
    if (c != '=') {
      out += c;
      ++i;
      continue;
    }
    size_t left = b.size() - i - 1;  // bytes after "="
    if (left == 0) break;
    if (left == 1) {
      if (b[i + 1] == '\n') {
        i += 2;
        continue;
      }
      break;
    }
    if (b[i + 1] == '\n') {
      i += 2;
    } else if (b[i + 1] == '\r' && b[i + 2] == '\n') {
      i += 3;
    } else if (hex_digit_value(b[i + 1]) >= 0 && hex_digit_value(b[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(b[i + 1]) * 16 + hex_digit_value(b[i + 2]));
      i += 3;
    } else {
      out += '=';
      ++i;
    }
  }
  return out;
}

std::string html_preview_reduce(std::string_view html) {
  static constexpr std::string_view kBlocks[] = {"style", "script", "head", "title"};
  static constexpr TagRules kRules{true, kBlocks, true};
  std::string lower = text::to_lower_ascii(html);
  size_t body = lower.find("<body");
  return reduce_html(html, lower, body == std::string::npos ? 0 : body, kRules);
}

std::string decode_preview_entities(std::string_view s) {
  static const struct {
    std::string_view name;
    std::string_view text;
  } kNamed[] = {
      {"lt", "<"},          {"gt", ">"},        {"amp", "&"},      {"quot", "\""},      {"apos", "'"},
      {"nbsp", " "},        {"ensp", " "},      {"emsp", " "},     {"thinsp", " "},     {"zwnj", " "},
      {"zwj", " "},         {"copy", "\u00a9"}, {"reg", "\u00ae"}, {"trade", "\u2122"}, {"lsquo", "'"},
      {"rsquo", "'"},       {"ldquo", "\""},    {"rdquo", "\""},   {"ndash", "\u2013"}, {"mdash", "\u2014"},
      {"hellip", "\u2026"},
  };
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    // ";" among the 12 bytes starting at "&".
    std::string_view window = s.substr(i, 12);
    size_t semi = window.find(';');
    bool done = false;
    if (semi != std::string_view::npos) {
      std::string_view name = s.substr(i + 1, semi - 1);
      for (const auto& e : kNamed)
        if (name == e.name) {
          out += e.text;
          done = true;
          break;
        }
      if (!done && !name.empty() && name[0] == '#') {
        std::string_view num = name.substr(1);
        int base = 10;
        if (!num.empty() && (num[0] == 'x' || num[0] == 'X')) {
          base = 16;
          num.remove_prefix(1);
        }
        if (!num.empty() && num[0] == '+') num.remove_prefix(1);
        uint32_t cp = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), cp, base);
        if (!num.empty() && r.ec == std::errc() && r.ptr == num.data() + num.size() && cp <= 0x10FFFF &&
            !(cp >= 0xD800 && cp <= 0xDFFF)) {
          text::append_utf8(out, cp);
          done = true;
        }
      }
    }
    if (done) {
      i += semi + 1;
    } else {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string remove_invisible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp;
    size_t n = next_char(s, i, cp);
    if ((cp >= 0x200B && cp <= 0x200F) || cp == 0xAD || cp == 0x34F || cp == 0x2060 || cp == 0xFEFF || cp == 0xFFFD) {
      // dropped
    } else if (cp == 0xA0) {
      out += ' ';
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string collapse_whitespace(std::string_view s, size_t max_chars) {
  std::string out;
  out.reserve(std::min(s.size(), max_chars * 4));
  size_t chars = 0;
  bool pending_space = false;
  size_t i = 0;
  while (i < s.size() && chars < max_chars) {
    uint32_t cp;
    size_t n = next_char(s, i, cp);
    if (text::is_white_space(cp)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        out += ' ';
        ++chars;
        pending_space = false;
        if (chars >= max_chars) break;
      }
      out.append(s.substr(i, n));
      ++chars;
    }
    i += n;
  }
  return out;
}

std::string preview_text(std::string_view bytes, const mail::PreviewPart& part) {
  std::string decoded;
  switch (part.encoding) {
    case mail::TransferEncoding::Base64:
      decoded = decode_base64_prefix(bytes);
      break;
    case mail::TransferEncoding::QuotedPrintable:
      decoded = decode_quoted_printable_prefix(bytes);
      break;
    case mail::TransferEncoding::Other:
      decoded.assign(bytes);
      break;
  }
  std::optional<std::string_view> label;
  if (part.charset) label = *part.charset;
  std::string text = mime::decode_bytes(decoded, label);
  if (part.is_html) text = decode_preview_entities(html_preview_reduce(text));
  return collapse_whitespace(remove_invisible(text));
}

namespace {
// The detail preview's simpler HTML reduction: no comment or title rule, no
// "<body" search; a block whose closing tag is missing is passed over and
// only its tag skipped.
std::string detail_html_reduce(std::string_view html) {
  static constexpr std::string_view kBlocks[] = {"style", "script", "head"};
  static constexpr TagRules kRules{false, kBlocks, false};
  return reduce_html(html, text::to_lower_ascii(html), 0, kRules);
}

// The detail preview's entities, as if each were replaced over the whole
// text one after the other ("&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;",
// "&#39;"), but in one pass: the "&" that "&amp;" leaves is read again only
// by the entities replaced after it, so "&amp;lt;" becomes "<" while
// "&amp;nbsp;" and "&amp;amp;" keep the entity the first pass left.
std::string decode_detail_entities(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kLater[] = {
      {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"#39;", "'"}};
  auto later = [&](size_t at) -> const std::pair<std::string_view, std::string_view>* {
    for (const auto& e : kLater)
      if (s.substr(at, e.first.size()) == e.first) return &e;
    return nullptr;
  };
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = std::min(s.find('&', i), s.size());
    out.append(s.substr(i, amp - i));
    i = amp;
    if (i == s.size()) break;
    ++i;  // past the "&"
    if (s.substr(i, 5) == "nbsp;") {
      out += ' ';
      i += 5;
    } else if (s.substr(i, 4) == "amp;") {
      i += 4;
      if (auto e = later(i)) {
        out += e->second;
        i += e->first.size();
      } else {
        out += '&';
      }
    } else if (auto e = later(i)) {
      out += e->second;
      i += e->first.size();
    } else {
      out += '&';
    }
  }
  return out;
}
}  // namespace

std::string mime_preview_from_bodies(const std::optional<std::string>& text_body,
                                     const std::optional<std::string>& html_body) {
  // The text body is read where it lies: only its first characters count.
  if (text_body) return collapse_whitespace(*text_body);
  std::string source;
  if (html_body) {
    source = decode_detail_entities(detail_html_reduce(*html_body));
  }
  return collapse_whitespace(source);
}

}  // namespace qv::preview
