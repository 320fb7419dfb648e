#include "preview/bodystructure.hpp"

#include <algorithm>
#include <charconv>

#include "base/util/text.hpp"
#include "mail/bidi_controls.hpp"
#include "mime/charset.hpp"
#include "mime/message.hpp"

namespace qv::preview {
using mail::BodyPart;

namespace {

using text::hex_digit_value;

// The disposition's "filename", else the type's "name".
std::optional<std::string> declared_name(const BodyPart& part) {
  if (part.disposition)
    if (auto n = decode_part_param(part.disposition->params, "filename")) return n;
  return decode_part_param(part.params, "name");
}

// RFC 2045 section 5.2: a Content-Type without a subtype is read as
// text/plain. Dovecot reports "Content-Type: text" as type "text" with an
// empty subtype, and the same with parameters as an empty type and subtype.
bool is_subtype_less_text(const BodyPart& node) {
  if (node.kind == BodyPart::Kind::Text) return node.subtype.empty();
  return node.kind == BodyPart::Kind::Basic && node.type.empty() && node.subtype.empty();
}

bool counts_as_attachment(const BodyPart& node, bool in_related) {
  switch (node.kind) {
    case BodyPart::Kind::Basic:
      if (is_attachment_disposition(node)) return true;
      if (is_subtype_less_text(node)) return false;
      if (in_related) return false;
      return !text::iequals_ascii(node.type, "image");
    case BodyPart::Kind::Text:
      return is_attachment_disposition(node);
    case BodyPart::Kind::Message:
      return true;
    case BodyPart::Kind::Multipart: {
      bool related = text::iequals_ascii(node.subtype, "related");
      for (const auto& child : node.children)
        if (counts_as_attachment(child, related)) return true;
      return false;
    }
  }
  return false;
}

void names(const BodyPart& node, bool in_related, std::vector<std::string>& out) {
  switch (node.kind) {
    case BodyPart::Kind::Basic:
    case BodyPart::Kind::Text:
      if (counts_as_attachment(node, in_related)) out.push_back(imap_part_name(node));
      return;
    case BodyPart::Kind::Message: {
      std::optional<std::string> name = declared_name(node);
      if (!name) {
        if (node.envelope && node.envelope->subject)
          name = mime::decode_encoded_words(text::to_valid_utf8(*node.envelope->subject)) + ".eml";
        else
          name = "message.eml";
      }
      out.push_back(mail::without_bidi_controls(*name));
      return;
    }
    case BodyPart::Kind::Multipart: {
      bool related = text::iequals_ascii(node.subtype, "related");
      for (const auto& child : node.children) names(child, related, out);
      return;
    }
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

mail::TransferEncoding encoding_of(std::string_view enc) {
  if (text::iequals_ascii(enc, "base64")) return mail::TransferEncoding::Base64;
  if (text::iequals_ascii(enc, "quoted-printable")) return mail::TransferEncoding::QuotedPrintable;
  return mail::TransferEncoding::Other;
}

}  // namespace

bool is_attachment_disposition(const BodyPart& part) {
  return part.disposition && text::iequals_ascii(part.disposition->type, "attachment");
}

bool imap_has_attachments(const BodyPart& node) { return counts_as_attachment(node, false); }

void imap_attachment_names(const BodyPart& node, std::vector<std::string>& out) { names(node, false, out); }

std::string imap_part_name(const BodyPart& part) {
  return mail::without_bidi_controls(declared_name(part).value_or("Attachment"));
}

std::optional<ParamSegment> parameter_segment(const mail::BodyParam& param, std::string_view lower_name) {
  std::string key = text::to_lower_ascii(param.key);
  std::string prefix = std::string(lower_name) + "*";
  if (key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string_view rest = std::string_view(key).substr(prefix.size());
  ParamSegment seg;
  seg.extended = rest.empty() || rest.back() == '*';
  while (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
  uint32_t n = 0;
  auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  seg.section = (!rest.empty() && r.ec == std::errc() && r.ptr == rest.data() + rest.size()) ? n : 0;
  seg.value = param.value;
  return seg;
}

std::optional<std::string> decode_part_param(const mail::BodyParams& params, std::string_view name) {
  if (!params) return std::nullopt;
  for (const auto& p : *params)
    if (text::iequals_ascii(p.key, name)) return mime::decode_parameter_value(p.value);
  std::string lower = text::to_lower_ascii(name);
  std::vector<ParamSegment> segs;
  for (const auto& p : *params)
    if (auto s = parameter_segment(p, lower)) segs.push_back(std::move(*s));
  if (segs.empty()) return std::nullopt;
  std::stable_sort(segs.begin(), segs.end(),
                   [](const ParamSegment& a, const ParamSegment& b) { return a.section < b.section; });
  std::string joined;
  std::optional<std::string_view> encoding;
  for (size_t i = 0; i < segs.size(); ++i) {
    const auto& s = segs[i];
    if (!s.extended) {
      joined += s.value;
      continue;
    }
    std::string_view v = s.value;
    if (i == 0) {
      // charset'language'value (RFC 2231 section 4): the bytes are text in
      // that charset.
      size_t q1 = v.find('\'');
      if (q1 != std::string_view::npos) {
        size_t q2 = v.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
          encoding = mime::encoding_for_label(v.substr(0, q1));
          v = v.substr(q2 + 1);
        }
      }
    }
    joined += percent_decode(v);
  }
  if (encoding) return mime::decode_with_encoding(joined, *encoding);
  return text::to_valid_utf8(joined);
}

void preview_text_part(const BodyPart& node, std::vector<uint32_t>& path, std::optional<mail::PreviewPart>& plain,
                       std::optional<mail::PreviewPart>& html) {
  if (node.kind == BodyPart::Kind::Multipart) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      path.push_back(static_cast<uint32_t>(i + 1));
      preview_text_part(node.children[i], path, plain, html);
      path.pop_back();
    }
    return;
  }
  bool subtype_less = is_subtype_less_text(node);
  if (node.kind != BodyPart::Kind::Text && !subtype_less) return;
  if (is_attachment_disposition(node)) return;
  std::string sub = subtype_less ? "plain" : text::to_lower_ascii(node.subtype);
  std::optional<mail::PreviewPart>* slot = sub == "plain" ? &plain : sub == "html" ? &html : nullptr;
  if (!slot || slot->has_value()) return;
  mail::PreviewPart p;
  p.path = path.empty() ? std::vector<uint32_t>{1} : path;
  p.is_html = sub == "html";
  if (node.params)
    for (const auto& param : *node.params)
      if (text::iequals_ascii(param.key, "charset")) {
        p.charset = param.value;
        break;
      }
  p.encoding = encoding_of(node.encoding);
  *slot = std::move(p);
}

std::optional<mail::PreviewPart> choose_preview_part(const BodyPart& structure) {
  std::vector<uint32_t> path;
  std::optional<mail::PreviewPart> plain, html;
  preview_text_part(structure, path, plain, html);
  return plain ? plain : html;
}

uint32_t preview_byte_count(const mail::PreviewPart& part) { return part.is_html ? 48000 : 4096; }

std::string preview_section(const mail::PreviewPart& part) {
  std::string s;
  for (size_t i = 0; i < part.path.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(part.path[i]);
  }
  return s;
}

}  // namespace qv::preview
