// The whole message for the reader: summary, bodies with inline images as
// data: URLs, further recipients, attachments, and the ids to reply in the
// thread. Pure functions of the parsed message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/types.hpp"
#include "mime/message.hpp"

namespace qv::mime {

// text/calendar or application/ics by the part's Content-Type.
bool is_calendar_part(const Part& part);

// The file name of an attachment part: its attachment name (even an empty
// one), else "invite.ics" for a calendar part, else "attachment". Also names
// the files that the attachment commands save and open.
std::string attachment_file_name(const Part& part);

struct AttachmentWalk {
  const ParsedMessage* message = nullptr;
  size_t next = 0;              // position in the attachment list to look at next
  bool named_calendar = false;  // a named calendar part exists
  // By position in the attachment list: the shown HTML body references the
  // part by its Content-ID (it shows the part).
  std::vector<bool> shown;
};

// `html`: the body the reader shows (ParsedMessage::html_body()), which
// decides which parts are shown in it rather than listed.
AttachmentWalk attachments_iter(const ParsedMessage& message, std::optional<std::string_view> html);
// A part the shown body references by its Content-ID (`shown`) and that has
// no name is an inline picture or the like, not listed; every other part
// is listed, but for an unnamed calendar part beside a named one.
bool is_attachment_part(bool named_calendar, bool shown, const Part& part);
std::optional<mail::MessageAttachment> next_attachment(AttachmentWalk& walk);
std::vector<mail::MessageAttachment> list_attachments(const ParsedMessage& message,
                                                      std::optional<std::string_view> html);
// The same, with the message's own HTML body.
std::vector<mail::MessageAttachment> list_attachments(const ParsedMessage& message);

// The preview of a whole message: text body, else the HTML body reduced.
std::string mime_preview_text(const ParsedMessage& message);

mail::MessageSummary message_summary_from_parsed(const ParsedMessage& message, std::string id, std::string folder_id,
                                                 bool unread, std::optional<mail::FlagColor> color,
                                                 std::optional<std::string> fallback_date);
// The same for a message parsed in place, which it uses up: an HTML body
// that stands as it is in the source is handed over in the source's buffer.
// `use`: a detail for the reader, or for a compose window reopening a draft
// (every inline image at each of its references, see mail::DetailUse).
mail::MessageDetail message_detail_with_summary(ParsedMessage&& message, std::string id, std::string folder_id,
                                                bool unread, std::optional<mail::FlagColor> color,
                                                std::optional<std::string> fallback_date,
                                                mail::DetailUse use = mail::DetailUse::reading);

mail::MessageDetail message_detail_from_parsed(const ParsedMessage& message, mail::MessageSummary summary,
                                               mail::DetailUse use = mail::DetailUse::reading);

// Both of the above in one: the bodies are decoded once and serve the
// summary's preview as well as the detail.
mail::MessageDetail message_detail_with_summary(const ParsedMessage& message, std::string id, std::string folder_id,
                                                bool unread, std::optional<mail::FlagColor> color,
                                                std::optional<std::string> fallback_date,
                                                mail::DetailUse use = mail::DetailUse::reading);

// A whole fetched message (BODY[] and FLAGS of one FETCH response) as the
// prefetch turns it into a detail: none when the parser refuses the source.
std::optional<mail::MessageDetail> detail_from_source(std::string_view raw, std::string id, std::string folder_id,
                                                      const std::vector<std::string>& flags);

// The attachment commands' lookup: the part at position `id` (decimal) of
// the attachment list, or none.
std::optional<Part> attachment_by_id(const ParsedMessage& message, std::string_view id);

}  // namespace qv::mime
