#include "message/inline_images.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

#include "base/util/base64.hpp"
#include "base/util/text.hpp"
#include "message/mime_encoding.hpp"

namespace qv::message {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// Elements whose content is text up to their end tag, not markup (the HTML
// tokenizer's RAWTEXT, RCDATA and script data states).
bool holds_raw_text(std::string_view name) {
  for (std::string_view raw :
       {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"})
    if (text::iequals_ascii(name, raw)) return true;
  return false;
}

// The cursor over the HTML, and where each tag's pieces lie in it.
struct Cursor {
  std::string_view html;
  size_t at = 0;
  bool done() const { return at >= html.size(); }
  char peek() const { return html[at]; }
  void skip_spaces() {
    while (!done() && is_space(peek())) ++at;
  }
  // Moves past the next `what`, or to the end.
  void skip_past(std::string_view what) {
    size_t f = html.find(what, at);
    at = f == std::string_view::npos ? html.size() : f + what.size();
  }
};

struct Attribute {
  std::string_view name;
  size_t value_begin = 0, value_end = 0;  // the value without its quotes
  bool has_value = false;
};

// attribute = name [ spaces "=" spaces ( '"' … '"' | "'" … "'" | unquoted ) ]
std::optional<Attribute> attribute(Cursor& c) {
  size_t begin = c.at;
  while (!c.done() && !is_space(c.peek()) && c.peek() != '/' && c.peek() != '>' && (c.at == begin || c.peek() != '='))
    ++c.at;
  if (c.at == begin) return std::nullopt;
  Attribute a;
  a.name = c.html.substr(begin, c.at - begin);
  c.skip_spaces();
  if (c.done() || c.peek() != '=') return a;
  ++c.at;
  c.skip_spaces();
  if (c.done()) return a;
  a.has_value = true;
  char q = c.peek();
  if (q == '"' || q == '\'') {
    a.value_begin = ++c.at;
    size_t close = c.html.find(q, c.at);
    a.value_end = close == std::string_view::npos ? c.html.size() : close;
    c.at = close == std::string_view::npos ? c.html.size() : close + 1;
  } else {
    a.value_begin = c.at;
    while (!c.done() && !is_space(c.peek()) && c.peek() != '>') ++c.at;
    a.value_end = c.at;
  }
  return a;
}

// start tag = "<" name { spaces attribute } [ "/" ] ">" ; the cursor stands
// on the name. Calls `src` with the span of an <img>'s "src" value.
template <typename F>
std::string_view start_tag(Cursor& c, F&& src) {
  size_t begin = c.at;
  while (!c.done() && !is_space(c.peek()) && c.peek() != '/' && c.peek() != '>') ++c.at;
  std::string_view name = c.html.substr(begin, c.at - begin);
  bool img = text::iequals_ascii(name, "img");
  while (!c.done()) {
    c.skip_spaces();
    if (c.done()) break;
    if (c.peek() == '>') {
      ++c.at;
      break;
    }
    if (c.peek() == '/') {
      ++c.at;
      continue;
    }
    auto a = attribute(c);
    if (!a) {
      ++c.at;
      continue;
    }
    if (img && a->has_value && text::iequals_ascii(a->name, "src")) src(a->value_begin, a->value_end);
  }
  return name;
}

// data URL = "data:" "image/" subtype *( ";" parameter ) ";base64" "," base64
// (RFC 2397); answers the media type and the decoded bytes.
std::optional<InlineImage> image_of_data_url(std::string_view url) {
  if (!istarts_with(url, "data:")) return std::nullopt;
  url.remove_prefix(5);
  size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view head = url.substr(0, comma);
  if (head.size() < 7 || !text::iequals_ascii(head.substr(head.size() - 7), ";base64")) return std::nullopt;
  std::string type = attachment_media_type(head.substr(0, head.find(';')));
  if (type.rfind("image/", 0) != 0) return std::nullopt;
  auto bytes = base64_decode_strict(url.substr(comma + 1));
  if (!bytes || bytes->empty()) return std::nullopt;
  return InlineImage{"", std::move(type), std::move(*bytes)};
}

}  // namespace

HtmlWithImages extract_inline_images(std::string_view html, std::string_view id_prefix, std::string_view id_domain) {
  HtmlWithImages out;
  std::unordered_map<std::string_view, size_t> by_url;  // a URL seen before: its image
  size_t copied = 0;                                    // html[0, copied) is in out.html
  auto replace_src = [&](size_t begin, size_t end) {
    std::string_view url = html.substr(begin, end - begin);
    size_t index;
    if (auto seen = by_url.find(url); seen != by_url.end()) {
      index = seen->second;
    } else {
      auto image = image_of_data_url(url);
      if (!image) return;
      index = out.images.size();
      image->content_id = std::string(id_prefix) + std::to_string(index + 1) + "@" + std::string(id_domain);
      out.images.push_back(std::move(*image));
      by_url.emplace(url, index);
    }
    out.html.append(html, copied, begin - copied);
    out.html += "cid:";
    out.html += out.images[index].content_id;
    copied = end;
  };
  // An <img> whose source is a "cid:" reference goes whole: the parts are
  // made here from "data:" URLs, so such a reference names no part of this
  // message and would show nothing to anyone (the HTML parser reads the
  // first "src" of a tag; a later one is ignored like the rest of the tag).
  bool first_src = true, drop_tag = false, dropped = false;
  auto on_src = [&](size_t begin, size_t end) {
    const bool first = std::exchange(first_src, false);
    if (drop_tag) return;
    std::string_view url = html.substr(begin, end - begin);
    while (!url.empty() && is_space(url.front())) url.remove_prefix(1);
    if (first && istarts_with(url, "cid:")) {
      drop_tag = true;
      return;
    }
    replace_src(begin, end);
  };
  Cursor c{html};
  while (!c.done()) {
    size_t lt = html.find('<', c.at);
    if (lt == std::string_view::npos) break;
    c.at = lt + 1;
    if (istarts_with(html.substr(c.at), "!--")) {
      c.skip_past("-->");
    } else if (!c.done() && is_alpha(c.peek())) {
      first_src = true;
      drop_tag = false;
      std::string_view name = start_tag(c, on_src);
      if (drop_tag) {
        out.html.append(html, copied, lt - copied);
        copied = c.at;
        dropped = true;
      }
      if (holds_raw_text(name)) {
        // Up to the element's end tag, whatever it holds.
        while (!c.done()) {
          c.skip_past("</");
          if (c.done() || istarts_with(html.substr(c.at), name)) break;
        }
      }
    } else if (!c.done() && (c.peek() == '/' || c.peek() == '!' || c.peek() == '?')) {
      c.skip_past(">");
    }
  }
  if (out.images.empty() && !dropped) {
    out.html = std::string(html);
    return out;
  }
  out.html.append(html, copied, std::string_view::npos);
  return out;
}

}  // namespace qv::message
