/*
 * Turns Graph message, recipient and attachment JSON into the mail layer's records, and holds the
 * small conversions they need. Reads are tolerant: a member that is absent or of the wrong type
 * yields an empty value, a default or a skipped entry rather than an error. graph_message_summary
 * draws on the helpers above it for addresses, flag colour, headers and attachments. It then hands
 * the headers to the preview classifier and the Authentication-Results values to the DMARC check.
 * Flag colours and category names map to each other by the enum's value, used as an index into
 * COLOUR_CATEGORIES.
 */
#include "providers/graph/records.hpp"

#include <limits>

#include "base/util/text.hpp"
#include "mail/bidi_controls.hpp"
#include "mail/verified_domain.hpp"
#include "preview/cid_reference.hpp"
#include "preview/classify.hpp"
#include "preview/preview_text.hpp"

namespace qv::providers {

namespace {

using json::member;

std::optional<std::string> string_member(const json::Value& v, std::string_view key) {
  auto m = member(v, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

bool bool_member(const json::Value& v, std::string_view key, bool fallback) {
  auto m = member(v, key);
  return m && m->is_boolean() ? m->get<bool>() : fallback;
}

std::optional<std::string> sender_address(const json::Value& message) {
  auto from = member(message, "from");
  if (!from) return std::nullopt;
  auto ea = member(*from, "emailAddress");
  if (!ea) return std::nullopt;
  return string_member(*ea, "address");
}

// A flag shows only when flagStatus is "flagged". Its colour comes from the first category that
// names one, with ASCII case ignored, and a flagged message with none of them counts as Red.
std::optional<mail::FlagColor> graph_flag_color(const json::Value& message) {
  auto flag = member(message, "flag");
  if (!flag || !flag->is_object()) return std::nullopt;
  auto status = string_member(*flag, "flagStatus");
  if (!status || *status != "flagged") return std::nullopt;
  if (auto cats = member(message, "categories"); cats && cats->is_array()) {
    for (auto& c : *cats)
      if (c.is_string())
        if (auto colour = flag_color_from_category(c.get_ref<const std::string&>())) return colour;
  }
  return mail::FlagColor::Red;
}

// Accepts 1 to 127 letters, digits or any of "!#$&-^_.+", so "html" passes while "html;
// charset=utf-8" fails on the semicolon and the space.
bool is_restricted_name(std::string_view s) {
  if (s.empty() || s.size() > 127) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$&-^_.+").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Words at Unicode white space (the summary's preview rule, without a cut).
std::vector<std::string> split_words(std::string_view s) {
  // The length limit is one no text reaches, so nothing is cut. Below, the sp > i check skips
  // empty pieces between spaces, so no word is ever empty.
  std::string joined = preview::collapse_whitespace(s, std::numeric_limits<size_t>::max() / 8);
  std::vector<std::string> out;
  size_t i = 0;
  while (i < joined.size()) {
    size_t sp = joined.find(' ', i);
    if (sp == std::string::npos) sp = joined.size();
    if (sp > i) out.emplace_back(joined.substr(i, sp - i));
    i = sp + 1;
  }
  return out;
}

}  // namespace

std::string_view colour_category(mail::FlagColor c) { return COLOUR_CATEGORIES[static_cast<int>(c)]; }

std::optional<mail::FlagColor> flag_color_from_category(std::string_view category) {
  // Index i of COLOUR_CATEGORIES is FlagColor value i, the same pairing colour_category uses the
  // other way round.
  for (int i = 0; i < 7; ++i)
    if (text::iequals_ascii(category, COLOUR_CATEGORIES[i])) return static_cast<mail::FlagColor>(i);
  return std::nullopt;
}

std::optional<mail::EmailAddress> graph_email_address(const json::Value& recipient) {
  auto ea = member(recipient, "emailAddress");
  if (!ea) return std::nullopt;
  auto address = string_member(*ea, "address");
  if (!address) return std::nullopt;
  mail::EmailAddress out;
  out.email = std::move(*address);
  // An empty display name is left unset, as if none were given.
  if (auto name = string_member(*ea, "name"); name && !name->empty()) out.name = std::move(*name);
  return out;
}

std::vector<mail::EmailAddress> graph_recipient_list(const json::Value& list) {
  std::vector<mail::EmailAddress> out;
  if (!list.is_array()) return out;
  for (auto& r : list)
    if (auto a = graph_email_address(r)) out.push_back(std::move(*a));
  return out;
}

std::optional<std::string> graph_header_value(const json::Value& message, std::string_view name) {
  auto headers = member(message, "internetMessageHeaders");
  if (!headers || !headers->is_array()) return std::nullopt;
  for (auto& h : *headers) {
    auto n = string_member(h, "name");
    if (!n || !text::iequals_ascii(*n, name)) continue;
    // Only the first header of that name counts. One present without a string value gives "", so
    // its presence is still told apart from its absence.
    return string_member(h, "value").value_or("");
  }
  return std::nullopt;
}

mail::MessageSummary graph_message_summary(const json::Value& message, const std::string& folder_id) {
  // A missing member must still yield a reference, so it points at this lasting null, which
  // graph_recipient_list reads as an empty list.
  static const json::Value null_value;
  auto get = [&](std::string_view key) -> const json::Value& {
    auto m = member(message, key);
    return m ? *m : null_value;
  };
  mail::MessageSummary s;
  s.id = string_member(message, "id").value_or("");
  s.folder_id = string_member(message, "parentFolderId").value_or(folder_id);
  if (auto from = member(message, "from")) s.from = graph_email_address(*from);
  s.to = graph_recipient_list(get("toRecipients"));
  s.subject = string_member(message, "subject").value_or("");
  if (auto preview = string_member(message, "bodyPreview"))
    s.preview = preview::collapse_whitespace(*preview, std::numeric_limits<size_t>::max() / 8);
  s.date = string_member(message, "receivedDateTime");
  // A message without isRead counts as read.
  s.unread = !bool_member(message, "isRead", true);
  s.flag_color = graph_flag_color(message);
  s.flagged = s.flag_color.has_value();
  s.has_attachments = bool_member(message, "hasAttachments", false);
  if (auto atts = member(message, "attachments"); atts && atts->is_array()) {
    for (auto& a : *atts) {
      // Inline parts stay out of the attachment lists. Names and places are pushed together, so
      // index i of one matches index i of the other, with "" as the place of an attachment without
      // an id.
      if (graph_is_inline(a)) continue;
      if (auto name = string_member(a, "name")) {
        s.attachment_names.push_back(mail::without_bidi_controls(*name));
        s.attachment_places.push_back(string_member(a, "id").value_or(""));
      }
    }
  }
  auto sender = sender_address(message);
  preview::HeaderLookup lookup = [&message](std::string_view name) { return graph_header_value(message, name); };
  auto cls = preview::classify_mail(lookup, s.subject, sender.value_or(""));
  s.mail_kind = cls.kind;
  s.mail_kind_reason = cls.reason;
  s.thread_key = string_member(message, "conversationId");
  auto headers = member(message, "internetMessageHeaders");
  // The logo domain is looked for only when there is a sender address and a header list; every
  // Authentication-Results value goes in, in header order.
  if (sender && headers && headers->is_array()) {
    std::vector<std::string> values;
    for (auto& h : *headers) {
      auto n = string_member(h, "name");
      if (!n || !text::iequals_ascii(*n, "Authentication-Results")) continue;
      if (auto v = string_member(h, "value")) values.push_back(std::move(*v));
    }
    // Graph hands over the receiving system's own headers, so a first value
    // that names no authentication service is still the receiver's.
    s.logo_domain = mail::dmarc_verified_domain(*sender, values, true);
  }
  return s;
}

std::vector<mail::MessageSummary> graph_summaries(const std::vector<json::Value>& messages,
                                                  const std::string& folder_id) {
  std::vector<mail::MessageSummary> out;
  out.reserve(messages.size());
  for (auto& m : messages) out.push_back(graph_message_summary(m, folder_id));
  return out;
}

bool graph_is_inline(const json::Value& attachment) {
  auto m = member(attachment, "isInline");
  return m && m->is_boolean() && m->get<bool>();
}

mail::MessageAttachment graph_attachment_record(const json::Value& attachment) {
  mail::MessageAttachment a;
  a.id = string_member(attachment, "id").value_or("");
  // Graph gives an item no MIME structure: its attachment id is its place.
  a.place = a.id;
  // A missing name becomes "attachment". A size that is negative or not an integer leaves the
  // field at its default.
  a.name = mail::without_bidi_controls(string_member(attachment, "name").value_or("attachment"));
  if (auto size = member(attachment, "size")) {
    if (size->is_number_unsigned())
      a.size = size->get<uint64_t>();
    else if (size->is_number_integer() && size->get<int64_t>() >= 0)
      a.size = static_cast<uint64_t>(size->get<int64_t>());
  }
  a.mime_type = string_member(attachment, "contentType").value_or("application/octet-stream");
  return a;
}

std::vector<std::string> graph_references(const json::Value& message) {
  // Splits References into its ids at white space; a message without that header gives an empty
  // list.
  return split_words(graph_header_value(message, "References").value_or(""));
}

std::optional<std::string> safe_media_type(std::string_view content_type) {
  auto slash = content_type.find('/');
  // The split is at the first slash, so "a/b/c" fails because its subtype holds a slash. An
  // accepted text comes back unchanged, case included.
  if (slash == std::string_view::npos) return std::nullopt;
  if (!is_restricted_name(content_type.substr(0, slash)) || !is_restricted_name(content_type.substr(slash + 1)))
    return std::nullopt;
  return std::string(content_type);
}

void replace_cid(std::string& html, const std::vector<GraphInlineImage>& images, mail::DetailUse use) {
  std::vector<preview::CidTarget> targets;
  targets.reserve(images.size());
  // Each data: URL is built only when its producer is called. The producer holds `image` by
  // reference, so `images` must outlive resolve_cid_references, which it does here.
  for (const auto& image : images)
    targets.push_back(
        {image.content_id, [&image] { return "data:" + image.media_type + ";base64," + image.base64_bytes; }});
  preview::resolve_cid_references(html, targets, use);
}

}  // namespace qv::providers
