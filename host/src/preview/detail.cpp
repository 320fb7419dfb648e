/*
 * Turns a parsed MIME message into the summary and detail records the reader shows, and into the
 * attachment list that the attachment commands index into. An AttachmentWalk, built from one HTML
 * body by attachments_iter, records whether a named calendar part exists. It also records which
 * listed parts that body references by cid:. next_attachment and summary_with_preview then step
 * through the attachment list with the walk, keeping only the parts is_attachment_part lets
 * through. The public entry points differ in which bodies they decode and how they share them
 * among preview, attachment list and detail.
 */
#include "preview/detail.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/util/text.hpp"
#include "preview/cid_reference.hpp"
#include "preview/part_name.hpp"
#include "preview/preview_text.hpp"
#include "preview/summary.hpp"

namespace qv::mime {
namespace {

// Mailboxes without an address are dropped, and an empty display name is left unset rather than
// stored as empty.
std::vector<mail::EmailAddress> address_list(const ParsedMessage& m, std::string_view header) {
  std::vector<mail::EmailAddress> out;
  for (const auto& box : m.addresses(header)) {
    if (!box.addr) continue;
    mail::EmailAddress a;
    a.email = *box.addr;
    if (box.name && !box.name->empty()) a.name = *box.name;
    out.push_back(std::move(a));
  }
  return out;
}

// g_base64_encode returns a newly allocated, NUL-terminated string, so it is copied and then
// released with g_free.
std::string base64(std::string_view bytes) {
  gchar* enc = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(enc);
  g_free(enc);
  return out;
}

// Strips any run of '<' and '>' at either end, not one matched pair, so "<<a@b>>" and "a@b>" both
// become "a@b".
std::string strip_angles(std::string_view id) {
  while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
  return std::string(id);
}

}  // namespace

// A part lacking a Content-Type header is never a calendar part, whatever type() would report for
// it.
bool is_calendar_part(const Part& part) {
  if (!part.has_content_type_header()) return false;
  std::string t = part.type(), s = part.subtype();
  return (t == "text" && s == "calendar") || (t == "application" && s == "ics");
}

std::string attachment_file_name(const Part& part) {
  preview::PartNaming naming;
  naming.declared = part.attachment_name();
  naming.calendar = is_calendar_part(part);
  naming.message = part.is_message() || part.mime_type() == "message/rfc822";
  // The attached subject is read only when no name is declared, since part_file_name prefers the
  // declared name.
  if (!naming.declared && naming.message) naming.subject = part.attached_subject();
  return preview::part_file_name(naming);
}

AttachmentWalk attachments_iter(const ParsedMessage& message, std::optional<std::string_view> html) {
  AttachmentWalk w;
  w.message = &message;
  const auto& list = message.attachments();
  for (size_t idx : list) {
    const Part& p = message.parts()[idx];
    // Only the existence of a named calendar part matters, so the scan stops at the first one.
    if (p.attachment_name() && is_calendar_part(p)) {
      w.named_calendar = true;
      break;
    }
  }
  // Sized before the early return, so every walk can index shown by position even without HTML;
  // all entries start false.
  w.shown.assign(list.size(), false);
  if (!html) return w;
  // The parts' ids, looked for in one pass over the HTML; a message whose
  // parts carry none costs no pass at all.
  std::vector<std::string> ids;
  std::vector<size_t> positions;
  for (size_t position = 0; position < list.size(); ++position)
    if (auto cid = message.parts()[list[position]].content_id()) {
      ids.push_back(strip_angles(*cid));
      positions.push_back(position);
    }
  // Without "cid:" anywhere in the HTML no part can be referenced, so shown stays all false and
  // referenced_ids is never called.
  if (ids.empty() || html->find("cid:") == std::string_view::npos) return w;
  const std::vector<std::string_view> views(ids.begin(), ids.end());
  const std::vector<bool> named = preview::referenced_ids(*html, views);
  // Flag k belongs to the k-th id passed, and positions maps it back to the attachment list. For
  // example, ids taken from positions 1 and 4 set shown[1] and shown[4].
  for (size_t k = 0; k < named.size(); ++k) w.shown[positions[k]] = named[k];
  return w;
}

// The shown test comes first, so an unnamed calendar part that the HTML references is hidden even
// when no named calendar part exists.
bool is_attachment_part(bool named_calendar, bool shown, const Part& part) {
  bool named = part.attachment_name().has_value();
  // A part that no body shows is one the person must be able to reach,
  // whatever its Content-ID says.
  if (shown && !named) return false;
  if (!named_calendar) return true;
  if (named) return true;
  return !is_calendar_part(part);
}

std::optional<mail::MessageAttachment> next_attachment(AttachmentWalk& walk) {
  const auto& list = walk.message->attachments();
  while (walk.next < list.size()) {
    size_t position = walk.next++;
    const Part& p = walk.message->parts()[list[position]];
    if (!is_attachment_part(walk.named_calendar, walk.shown[position], p)) continue;
    mail::MessageAttachment a;
    // The id is the position in the attachment list, not the part index, and skipped parts leave
    // gaps: listing positions 0 and 2 gives ids "0" and "2". attachment_by_id reads the same
    // position back.
    a.id = std::to_string(position);
    a.place = walk.message->place(list[position]);
    a.name = attachment_file_name(p);
    // A multipart part reports size 0 instead of having its contents decoded.
    a.size = p.is_multipart() ? 0 : p.decoded_contents().size();
    // With the charset of what the attachment commands hand over: a
    // forward carries it to the part it sends.
    a.mime_type = media_type_with_charset(p.mime_type(), p.file_charset());
    return a;
  }
  return std::nullopt;
}

std::vector<mail::MessageAttachment> list_attachments(const ParsedMessage& message,
                                                      std::optional<std::string_view> html) {
  std::vector<mail::MessageAttachment> out;
  auto walk = attachments_iter(message, html);
  while (auto a = next_attachment(walk)) out.push_back(std::move(*a));
  return out;
}

std::vector<mail::MessageAttachment> list_attachments(const ParsedMessage& message) {
  const auto html = message.html_body();
  return list_attachments(message, html ? std::optional<std::string_view>(*html) : std::nullopt);
}

std::string mime_preview_text(const ParsedMessage& message) {
  auto text = message.text_body();
  if (text) return preview::mime_preview_from_bodies(text, std::nullopt);
  return preview::mime_preview_from_bodies(std::nullopt, message.html_body());
}

namespace {

// Repeats next_attachment's filtering but keeps only names and places, so no part's contents are
// decoded for a size.
mail::MessageSummary summary_with_preview(const ParsedMessage& message, std::string id, std::string folder_id,
                                          bool unread, std::optional<mail::FlagColor> color,
                                          std::optional<std::string> fallback_date, std::string preview,
                                          std::optional<std::string_view> html) {
  std::vector<std::string> names, places;
  auto walk = attachments_iter(message, html);
  while (walk.next < message.attachments().size()) {
    size_t position = walk.next++;
    const size_t index = message.attachments()[position];
    const Part& p = message.parts()[index];
    if (!is_attachment_part(walk.named_calendar, walk.shown[position], p)) continue;
    names.push_back(attachment_file_name(p));
    places.push_back(message.place(index));
  }
  bool has_attachments = !names.empty();
  // With nothing listed, a multipart/mixed root still marks the message as having attachments, for
  // example when its only other part is an image the HTML shows.
  if (!has_attachments && !message.parts().empty()) {
    const Part& root = message.root();
    has_attachments = root.has_content_type_header() && root.type() == "multipart" && root.subtype() == "mixed";
  }
  auto s = preview::summary_from_headers(message, std::move(id), std::move(folder_id), unread, color,
                                         std::move(fallback_date), std::move(preview), has_attachments);
  s.attachment_names = std::move(names);
  s.attachment_places = std::move(places);
  return s;
}

mail::MessageDetail detail_with_bodies(const ParsedMessage& message, mail::MessageSummary summary,
                                       ParsedMessage::Bodies bodies, mail::DetailUse use) {
  mail::MessageDetail d;
  d.summary = std::move(summary);
  d.html = std::move(bodies.html);
  d.text = std::move(bodies.text);
  // Listed by what the HTML references before its references are resolved.
  d.attachments = list_attachments(message, d.html ? std::optional<std::string_view>(*d.html) : std::nullopt);
  if (d.html && d.html->find("cid:") != std::string::npos) {
    // A part's bytes are encoded only when the HTML names it.
    std::vector<preview::CidTarget> targets;
    // Every part with a Content-ID becomes a target, not only listed ones. The lambda captures the
    // part by reference, so the targets must not outlive message. It builds a data: URL from the
    // part's MIME type and its base64-encoded decoded bytes.
    for (const Part& p : message.parts())
      if (auto cid = p.content_id())
        targets.push_back(
            {strip_angles(*cid), [&p] { return "data:" + p.mime_type() + ";base64," + base64(p.decoded_contents()); }});
    preview::resolve_cid_references(*d.html, targets, use);
  }
  d.cc = address_list(message, "Cc");
  d.bcc = address_list(message, "Bcc");
  d.reply_to = address_list(message, "Reply-To");
  if (auto mid = message.message_id()) d.message_id_header = "<" + *mid + ">";
  // Each reference is stripped before being wrapped, so "<a@b>" and "a@b" both come out as
  // "<a@b>".
  for (const auto& r : message.references()) d.references.push_back("<" + strip_angles(r) + ">");
  return d;
}

}  // namespace

mail::MessageSummary message_summary_from_parsed(const ParsedMessage& message, std::string id, std::string folder_id,
                                                 bool unread, std::optional<mail::FlagColor> color,
                                                 std::optional<std::string> fallback_date) {
  // The HTML body is decoded once, and only where it is read: for the
  // preview when there is no text body, and for the attachment list where
  // a part carries a Content-ID the HTML may reference.
  const auto text = message.text_body();
  const auto& list = message.attachments();
  // Only listed attachment parts are checked, since only they can be hidden as shown in the HTML.
  const bool ids =
      std::any_of(list.begin(), list.end(), [&](size_t idx) { return message.parts()[idx].content_id().has_value(); });
  // The HTML body is decoded when there is no text body or some attachment carries a Content-ID.
  // Otherwise html stays empty, and summary_with_preview builds a walk with nothing shown.
  const auto html = !text || ids ? message.html_body() : std::nullopt;
  std::string preview = text ? preview::mime_preview_from_bodies(text, std::nullopt)
                             : preview::mime_preview_from_bodies(std::nullopt, html);
  return summary_with_preview(message, std::move(id), std::move(folder_id), unread, color, std::move(fallback_date),
                              std::move(preview), html ? std::optional<std::string_view>(*html) : std::nullopt);
}

mail::MessageDetail message_detail_from_parsed(const ParsedMessage& message, mail::MessageSummary summary,
                                               mail::DetailUse use) {
  return detail_with_bodies(message, std::move(summary), message.bodies(), use);
}

mail::MessageDetail message_detail_with_summary(const ParsedMessage& message, std::string id, std::string folder_id,
                                                bool unread, std::optional<mail::FlagColor> color,
                                                std::optional<std::string> fallback_date, mail::DetailUse use) {
  // The preview is the text body's (the HTML body only stands in when there
  // is no text body, and then there is none either), so the bodies decoded
  // once serve both.
  auto bodies = message.bodies();
  // Passing both bodies keeps the text body's preview, because mime_preview_from_bodies reads the
  // HTML only when the text body is absent.
  auto preview = preview::mime_preview_from_bodies(bodies.text, bodies.html);
  auto summary = summary_with_preview(message, std::move(id), std::move(folder_id), unread, color,
                                      std::move(fallback_date), std::move(preview),
                                      bodies.html ? std::optional<std::string_view>(*bodies.html) : std::nullopt);
  return detail_with_bodies(message, std::move(summary), std::move(bodies), use);
}

mail::MessageDetail message_detail_with_summary(ParsedMessage&& message, std::string id, std::string folder_id,
                                                bool unread, std::optional<mail::FlagColor> color,
                                                std::optional<std::string> fallback_date, mail::DetailUse use) {
  // An HTML body without inline images whose bytes stand as they are is
  // handed over in the source's own buffer once everything else is read.
  auto standing = message.html_body_in_source();
  // Falls back to the decoding overload when the HTML does not stand in the source as it is, or
  // when it holds cid: references that must be rewritten.
  if (!standing || standing->find("cid:") != std::string_view::npos)
    return message_detail_with_summary(std::as_const(message), std::move(id), std::move(folder_id), unread, color,
                                       std::move(fallback_date), use);
  ParsedMessage::Bodies bodies;
  // Without a text part, the text body is derived from the standing HTML, and the preview is then
  // built from that text alone.
  bodies.text = message.has_text_part() ? message.text_body() : html_to_text(*standing);
  auto summary =
      summary_with_preview(message, std::move(id), std::move(folder_id), unread, color, std::move(fallback_date),
                           preview::mime_preview_from_bodies(bodies.text, {}), standing);
  auto d = detail_with_bodies(message, std::move(summary), std::move(bodies), use);
  // Moved out only after the summary and detail have read the message, since take_source_range
  // consumes it. The detail's html, empty until now because bodies.html was never set, is replaced
  // here.
  d.html = std::move(message).take_source_range(*standing);
  return d;
}

std::optional<mail::MessageDetail> detail_from_source(std::string_view raw, std::string id, std::string folder_id,
                                                      const std::vector<std::string>& flags) {
  auto msg = parse_message(raw);
  if (!msg) return std::nullopt;
  auto state = preview::imap_flag_state(flags);
  return message_detail_with_summary(*msg, std::move(id), std::move(folder_id), state.unread, state.color,
                                     std::nullopt);
}

std::optional<Part> attachment_by_id(const ParsedMessage& message, std::string_view id) {
  size_t n = 0;
  auto r = std::from_chars(id.data(), id.data() + id.size(), n);
  // Only a whole unsigned decimal is accepted. Empty ids, a sign, trailing characters such as
  // "1a", and values too large for size_t are refused, as is any position past the list's end.
  if (id.empty() || r.ec != std::errc() || r.ptr != id.data() + id.size()) return std::nullopt;
  if (n >= message.attachments().size()) return std::nullopt;
  return message.parts()[message.attachments()[n]];
}

}  // namespace qv::mime
