#include "providers/imap/attachments.hpp"

#include <gmime/gmime.h>

#include "base/util/text.hpp"
#include "mime/message.hpp"
#include "preview/detail.hpp"
#include "providers/imap/mailbox_ops.hpp"
#include "providers/imap/pool.hpp"

namespace qv::providers {

std::optional<uint64_t> parse_attachment_position(std::string_view id) {
  if (!id.empty() && id[0] == '+') id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::string mime_type_or_default(const std::optional<std::string>& mime) {
  return mime ? *mime : std::string("application/octet-stream");
}

namespace {

// The media type of a Content-Type value written without a subtype
// ("Content-Type: text"), which GMime reads as no type at all.
std::optional<std::string> bare_media_type(const mime::Part& part) {
  GMimeHeaderList* list = g_mime_object_get_header_list(part.object());
  for (int i = g_mime_header_list_get_count(list) - 1; i >= 0; --i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(h);
    if (!name || !text::iequals_ascii(name, "Content-Type")) continue;
    const char* raw = g_mime_header_get_value(h);
    std::string_view v = raw ? raw : "";
    v = text::trim_unicode_ws(v.substr(0, v.find(';')));
    if (v.empty() || v.find('/') != std::string_view::npos) return std::nullopt;
    // RFC 2045 token characters only.
    for (char c : v)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
          std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos)
        return std::nullopt;
    return text::to_lower_ascii(v);
  }
  return std::nullopt;
}

// Type and subtype as the parser reads the part's last Content-Type; a
// header of just a type gets the subtype "octet-stream" (text/octet-stream).
std::optional<std::string> part_mime_type(const mime::Part& part) {
  if (!part.has_content_type_header()) return std::nullopt;
  if (auto bare = bare_media_type(part)) return *bare + "/octet-stream";
  if (part.type().empty()) return std::nullopt;
  std::string sub = part.subtype();
  return part.type() + "/" + (sub.empty() ? std::string("octet-stream") : sub);
}

}  // namespace

AttachmentContent content_of_part(const mime::Part& part) {
  AttachmentContent c;
  c.name = mime::attachment_file_name(part);
  // The sender's content exactly, labelled with the charset it is in
  // (mime::Part::file_content): an attached message as its source, a
  // multipart as nothing.
  auto file = part.file_content();
  c.data = std::move(file.data);
  c.mime_type = mime::media_type_with_charset(mime_type_or_default(part_mime_type(part)), file.charset);
  return c;
}

namespace {

// The message as the server holds it, parsed: read once for every part a
// caller takes from it.
Task<Result<mime::ParsedMessage>> imap_read_source(ImapProvider& p, const std::string& folder_id,
                                                   const std::string& message_id, std::optional<uint32_t> listed) {
  // The primary session is held for SELECT and FETCH only, not the parse.
  auto fetched = co_await with_imap_session<FetchedMessage>(
      p, p.primary, [&](ImapSession& s) { return imap_fetch_full_message(s, folder_id, message_id, listed); });
  if (!fetched) co_return fail(std::move(fetched).error());
  // The source is handed over: a large message is parsed in place, not copied.
  auto parsed = mime::parse_message_in_place(std::move(fetched->raw));
  if (!parsed) co_return fail_plain("Could not parse message");
  co_return std::move(*parsed);
}

// The attachment `attachment_id` of a parsed message.
Result<AttachmentContent> take_part(const mime::ParsedMessage& parsed, const std::string& attachment_id) {
  // The id is checked only now, after the download: a message that is gone
  // reports its own error first.
  auto position = parse_attachment_position(attachment_id);
  if (!position) return fail_plain("bad attachment id");
  const auto& list = parsed.attachments();
  if (*position >= list.size()) return fail_plain("Attachment not found");
  return content_of_part(parsed.parts()[list[*position]]);
}

Task<Result<AttachmentContent>> imap_fetch(ImapProvider& p, const std::string& folder_id, const std::string& message_id,
                                           const std::string& attachment_id, std::optional<uint32_t> listed) {
  auto parsed = co_await imap_read_source(p, folder_id, message_id, listed);
  if (!parsed) co_return fail(std::move(parsed).error());
  co_return take_part(*parsed, attachment_id);
}

class ImapAttachments final : public AttachmentSource {
 public:
  explicit ImapAttachments(std::shared_ptr<ImapProvider> p) : p_(std::move(p)) {}
  Task<Result<AttachmentContent>> fetch(const std::string& folder_id, const std::string& message_id,
                                        const std::string& attachment_id, std::optional<uint32_t> listed) override {
    co_return co_await imap_fetch(*p_, folder_id, message_id, attachment_id, listed);
  }
  // One read of the message for all of its parts asked: a forward of a
  // message with many attachments costs in proportion to the message.
  Task<Result<std::vector<Result<AttachmentContent>>>> fetch_parts(const std::string& folder_id,
                                                                   const std::string& message_id,
                                                                   const std::vector<std::string>& attachment_ids,
                                                                   std::optional<uint32_t> listed) override {
    auto parsed = co_await imap_read_source(*p_, folder_id, message_id, listed);
    if (!parsed) co_return fail(std::move(parsed).error());
    std::vector<Result<AttachmentContent>> out;
    out.reserve(attachment_ids.size());
    for (const auto& id : attachment_ids) out.push_back(take_part(*parsed, id));
    co_return out;
  }

 private:
  std::shared_ptr<ImapProvider> p_;
};

}  // namespace

std::shared_ptr<AttachmentSource> make_imap_attachments(std::shared_ptr<ImapProvider> provider) {
  return std::make_shared<ImapAttachments>(std::move(provider));
}

}  // namespace qv::providers
