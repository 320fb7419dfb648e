/*
 * Reads an IMAP BODYSTRUCTURE tree without downloading the message. counts_as_attachment decides
 * which parts are attachments, and names walks the tree to give each chip a name and an IMAP
 * section. preview_text_part walks the tree the same way to find the first plain and first HTML
 * text part. Both walks keep a path of 1-based child numbers that is pushed before each child and
 * popped after it. Attachment names are decoded in the preview part's charset, so
 * imap_attachment_chips runs choose_preview_part first.
 */
#include "preview/bodystructure.hpp"

#include <algorithm>

#include "base/util/text.hpp"
#include "mime/charset.hpp"
#include "mime/message.hpp"
#include "preview/part_name.hpp"

namespace qv::preview {
using mail::BodyPart;

namespace {

// The disposition's "filename", else the type's "name".
std::optional<std::string> declared_name(const BodyPart& part, const std::optional<std::string>& text_charset) {
  // A disposition "filename" that decodes wins; otherwise the type's "name" is tried.
  if (part.disposition)
    if (auto n = decode_part_param(part.disposition->params, "filename", text_charset)) return n;
  return decode_part_param(part.params, "name", text_charset);
}

// RFC 2045 section 5.2: a Content-Type without a subtype is read as
// text/plain. Dovecot reports "Content-Type: text" as type "text" with an
// empty subtype, and the same with parameters as an empty type and subtype.
bool is_subtype_less_text(const BodyPart& node) {
  if (node.kind == BodyPart::Kind::Text) return node.subtype.empty();
  return node.kind == BodyPart::Kind::Basic && node.type.empty() && node.subtype.empty();
}

// `in_related` describes only the direct parent, so a multipart nested inside multipart/related is
// judged without it. Without an attachment disposition, a Basic part counts only outside related
// and only when it is not an image. For example, application/pdf under multipart/mixed counts, but
// the same part under multipart/related does not, and image/png counts in neither.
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
  // Reached only for a kind value outside the enumerators.
  return false;
}

// text/calendar or application/ics, as the reader tells a calendar part.
bool is_calendar_node(const BodyPart& node) {
  return (text::iequals_ascii(node.type, "text") && text::iequals_ascii(node.subtype, "calendar")) ||
         (text::iequals_ascii(node.type, "application") && text::iequals_ascii(node.subtype, "ics"));
}

// A part's place: its IMAP section (RFC 3501 section 6.4.5), the numbers of
// the path to it joined by "."; "1" for a message that is a single part.
std::string section_of(const std::vector<uint32_t>& path) {
  // For example, the path {2, 1} gives "2.1", and an empty path (the root of a single-part
  // message) gives "1".
  if (path.empty()) return "1";
  std::string s;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(path[i]);
  }
  return s;
}

// `path` must hold the current node's path on entry, and it holds the same path again on return.
// Message parts become chips without being entered, so attachments inside an embedded message get
// no chips of their own.
void names(const BodyPart& node, bool in_related, const std::optional<std::string>& text_charset,
           std::vector<uint32_t>& path, AttachmentChips& out) {
  switch (node.kind) {
    case BodyPart::Kind::Basic:
    case BodyPart::Kind::Text:
      if (counts_as_attachment(node, in_related)) {
        out.names.push_back(imap_part_name(node, text_charset));
        out.places.push_back(section_of(path));
      }
      return;
    case BodyPart::Kind::Message: {
      PartNaming naming;
      naming.declared = declared_name(node, text_charset);
      naming.message = true;
      // With no declared name, the embedded message's subject can name the chip.
      if (node.envelope && node.envelope->subject) naming.subject = *node.envelope->subject;
      out.names.push_back(part_file_name(naming));
      out.places.push_back(section_of(path));
      return;
    }
    case BodyPart::Kind::Multipart: {
      bool related = text::iequals_ascii(node.subtype, "related");
      for (size_t i = 0; i < node.children.size(); ++i) {
        // IMAP numbers children from 1; popping afterwards restores the path for the next sibling.
        path.push_back(static_cast<uint32_t>(i + 1));
        names(node.children[i], related, text_charset, path, out);
        path.pop_back();
      }
      return;
    }
  }
}

// Anything other than these two, such as 7bit, 8bit, binary or empty, maps to Other.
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

AttachmentChips imap_attachment_chips(const BodyPart& node) {
  std::optional<std::string> text_charset;
  // With no text part, the charset stays empty and raw 8-bit names get no charset hint.
  if (auto text = choose_preview_part(node)) text_charset = text->charset;
  AttachmentChips out;
  std::vector<uint32_t> path;
  names(node, false, text_charset, path, out);
  return out;
}

std::string imap_part_name(const BodyPart& part, const std::optional<std::string>& text_charset) {
  PartNaming naming;
  naming.declared = declared_name(part, text_charset);
  naming.calendar = is_calendar_node(part);
  return part_file_name(naming);
}

std::optional<ParamSegment> parameter_segment(const mail::BodyParam& param, std::string_view lower_name) {
  return mime::parameter_segment(param.key, param.value, lower_name);
}

std::optional<std::string> decode_part_param(const mail::BodyParams& params, std::string_view name,
                                             const std::optional<std::string>& text_charset) {
  // A part with no parameter list has no names.
  if (!params) return std::nullopt;
  // A plain parameter matched case-insensitively wins over RFC 2231 pieces, so "filename" is taken
  // before any "filename*0".
  for (const auto& p : *params)
    if (text::iequals_ascii(p.key, name)) return mime::decode_parameter_value(p.value, text_charset);
  // parameter_segment expects the name already in lower case.
  std::string lower = text::to_lower_ascii(name);
  std::vector<ParamSegment> segs;
  for (const auto& p : *params)
    if (auto s = parameter_segment(p, lower)) segs.push_back(std::move(*s));
  if (segs.empty()) return std::nullopt;
  return mime::join_segments(std::move(segs));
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
  // Message parts stop here, so their text is never chosen as the preview.
  if (node.kind != BodyPart::Kind::Text && !subtype_less) return;
  if (is_attachment_disposition(node)) return;
  std::string sub = subtype_less ? "plain" : text::to_lower_ascii(node.subtype);
  std::optional<mail::PreviewPart>* slot = sub == "plain" ? &plain : sub == "html" ? &html : nullptr;
  // Only the first part of each subtype in walk order is kept; other subtypes such as
  // text/enriched are skipped.
  if (!slot || slot->has_value()) return;
  mail::PreviewPart p;
  // A single-part message is addressed as section 1.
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
  // For multipart/alternative with plain and HTML, the plain part wins.
  return plain ? plain : html;
}

uint32_t preview_byte_count(const mail::PreviewPart& part) { return part.is_html ? 48000 : 4096; }

std::string preview_section(const mail::PreviewPart& part) { return section_of(part.path); }

}  // namespace qv::preview
